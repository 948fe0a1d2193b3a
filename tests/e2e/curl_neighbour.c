/* Another library in the shell's process that links the system's libcurl, as a proxy,
 * network or desktop-integration module would; the tests load it with LD_PRELOAD. Before
 * main, it makes and frees a handle with its own libcurl and appends one line to the file
 * that KABUK_NEIGHBOUR_REPORT names:
 *
 *   PID OWNER-OF-curl_easy_init HANDLE-MADE OPENSSL-BUILD-LOADED
 *
 * OWNER is the file that its curl_easy_init resolved to, HANDLE-MADE is 1 when it got a
 * handle, and OPENSSL-BUILD-LOADED is 1 when libcurl.so.4 was in the process after that
 * call. Child processes that inherit the preload append lines of their own, so the tests
 * read the shell's by its id. */
#define _GNU_SOURCE
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void neighbour_start(void) {
  const char* report = getenv("KABUK_NEIGHBOUR_REPORT");
  if (!report) return;
  Dl_info info;
  CURL* (*init)(void) = curl_easy_init;
  const char* owner = dladdr((void*)init, &info) && info.dli_fname && *info.dli_fname ? info.dli_fname : "?";
  CURL* handle = init();
  if (handle) curl_easy_cleanup(handle);
  void* openssl_build = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  FILE* out = fopen(report, "a");
  if (!out) return;
  fprintf(out, "%ld %s %d %d\n", (long)getpid(), owner, handle != NULL, openssl_build != NULL);
  fclose(out);
  if (openssl_build) dlclose(openssl_build);
}
