/* Start-up timestamps for the timing builds of the benchmark only (never in the shipped
 * program or the tests): one line per step on standard error,
 *     startup-mark NAME MS THREAD-CPU-MS PROCESS-CPU-MS
 * with MS counted from the process's start (the kernel's start time of the process, on the
 * boot clock), then the CPU time of the calling thread and of the whole process; and at load
 * finished the CPU time of every thread of the process and of each child process (the web
 * engine's helpers), from the scheduler's nanosecond counters:
 *     startup-cpu THREAD-OR-PROCESS MS
 * Shared by the shell's timing build and the floor's, so the two are read the same way. */
#ifndef KABUK_BENCH_STARTUP_MARKS_H
#define KABUK_BENCH_STARTUP_MARKS_H

#include <dirent.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static double kabuk_mark_now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_BOOTTIME, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The process's start on the boot clock, in ms (field 22 of /proc/self/stat, in ticks). */
static double kabuk_mark_start_ms(void) {
  static double start = -1;
  if (start >= 0) return start;
  char buf[2048];
  FILE* f = fopen("/proc/self/stat", "r");
  size_t n = f ? fread(buf, 1, sizeof buf - 1, f) : 0;
  if (f) fclose(f);
  buf[n] = 0;
  char* p = strrchr(buf, ')');
  unsigned long long ticks = 0;
  if (p) {
    int field = 2;
    for (p += 1; *p && field < 22; ++p)
      if (*p == ' ') ++field;
    ticks = strtoull(p, NULL, 10);
  }
  start = ticks * 1e3 / (double)sysconf(_SC_CLK_TCK);
  return start;
}

static double kabuk_mark_clock_ms(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* NAME, wall time since the process's start, CPU of the calling thread and of the process
 * (all its threads, those that ended included), in ms. */
static void kabuk_startup_mark(const char* name) {
  fprintf(stderr, "startup-mark %s %.1f %.1f %.1f\n", name, kabuk_mark_now_ms() - kabuk_mark_start_ms(),
          kabuk_mark_clock_ms(CLOCK_THREAD_CPUTIME_ID), kabuk_mark_clock_ms(CLOCK_PROCESS_CPUTIME_ID));
}

/* Run time in ms of one thread, from /proc/PID/task/TID/schedstat (ns). */
static double kabuk_mark_thread_cpu(const char* task_dir) {
  char path[640];
  snprintf(path, sizeof path, "%s/schedstat", task_dir);
  FILE* f = fopen(path, "r");
  unsigned long long ns = 0;
  if (f) {
    if (fscanf(f, "%llu", &ns) != 1) ns = 0;
    fclose(f);
  }
  return ns / 1e6;
}

static void kabuk_mark_comm(const char* dir, char* out, size_t size) {
  char path[640];
  snprintf(path, sizeof path, "%s/comm", dir);
  FILE* f = fopen(path, "r");
  out[0] = 0;
  if (f) {
    if (!fgets(out, (int)size, f)) out[0] = 0;
    fclose(f);
  }
  out[strcspn(out, "\n")] = 0;
  for (char* c = out; *c; ++c)
    if (*c == ' ') *c = '_';
}

/* Sum (and, when each is set, print) the run time of every thread of process PID. */
static double kabuk_mark_process_cpu(int pid, int each) {
  char dir[256];
  snprintf(dir, sizeof dir, "/proc/%d/task", pid);
  DIR* d = opendir(dir);
  double total = 0;
  if (!d) return 0;
  struct dirent* e;
  while ((e = readdir(d))) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char task[600], comm[64];
    snprintf(task, sizeof task, "%s/%s", dir, e->d_name);
    double ms = kabuk_mark_thread_cpu(task);
    total += ms;
    if (each) {
      kabuk_mark_comm(task, comm, sizeof comm);
      fprintf(stderr, "startup-cpu thread:%s:%s %.1f\n", comm, e->d_name, ms);
    }
  }
  closedir(d);
  return total;
}

static void kabuk_startup_cpu_report(void) {
  int self = getpid();
  fprintf(stderr, "startup-cpu self %.1f\n", kabuk_mark_process_cpu(self, 1));
  DIR* d = opendir("/proc");
  struct dirent* e;
  while (d && (e = readdir(d))) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char path[512], buf[1024];
    snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
    FILE* f = fopen(path, "r");
    size_t n = f ? fread(buf, 1, sizeof buf - 1, f) : 0;
    if (f) fclose(f);
    buf[n] = 0;
    char* p = strrchr(buf, ')');
    int ppid = 0;
    if (!p || sscanf(p + 2, "%*c %d", &ppid) != 1 || ppid != self) continue;
    char dir[300], comm[64];
    snprintf(dir, sizeof dir, "/proc/%s", e->d_name);
    kabuk_mark_comm(dir, comm, sizeof comm);
    fprintf(stderr, "startup-cpu child:%s %.1f\n", comm, kabuk_mark_process_cpu(atoi(e->d_name), 0));
  }
  if (d) closedir(d);
}

static gboolean kabuk_mark_load_hook(GSignalInvocationHint* hint, guint n, const GValue* values,
                                     gpointer data) {
  (void)hint;
  (void)data;
  if (n < 2) return TRUE;
  switch ((WebKitLoadEvent)g_value_get_enum(&values[1])) {
    case WEBKIT_LOAD_STARTED:
      kabuk_startup_mark("load-started");
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED:
      kabuk_startup_mark("load-committed");
      break;
    case WEBKIT_LOAD_FINISHED:
      kabuk_startup_mark("load-finished");
      kabuk_startup_cpu_report();
      break;
  }
  return TRUE;
}

static gboolean kabuk_mark_widget_hook(GSignalInvocationHint* hint, guint n, const GValue* values,
                                       gpointer data) {
  (void)hint;
  static int drawn = 0;
  if (n < 1) return TRUE;
  GObject* widget = (GObject*)g_value_get_object(&values[0]);
  const char* what = (const char*)data;
  if (strcmp(what, "draw") == 0) {
    if (WEBKIT_IS_WEB_VIEW(widget) && !drawn) {
      drawn = 1;
      kabuk_startup_mark("view-first-draw");
    }
    return TRUE;
  }
  if (strcmp(what, "parent-set") == 0 && WEBKIT_IS_WEB_VIEW(widget))
    kabuk_startup_mark("view-in-window");
  if (strcmp(what, "realize") == 0 && GTK_IS_WINDOW(widget)) kabuk_startup_mark("window-realized");
  if (strcmp(what, "map") == 0 && GTK_IS_WINDOW(widget)) kabuk_startup_mark("window-mapped");
  return TRUE;
}

static gboolean kabuk_mark_request_hook(GSignalInvocationHint* hint, guint n, const GValue* values,
                                        gpointer data) {
  (void)hint;
  (void)n;
  (void)values;
  (void)data;
  kabuk_startup_mark("first-request");
  return FALSE; /* the first one only */
}

/* Watch every web view and window from here on: load steps, the view's placing in its
 * window, the window's realisation and mapping, the first resource request (the page) and the
 * view's first draw. Call after GTK
 * is initialised and before the window is made. */
static void kabuk_startup_watch(void) {
  g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
  g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0,
                             kabuk_mark_load_hook, NULL, NULL);
  g_signal_add_emission_hook(g_signal_lookup("resource-load-started", WEBKIT_TYPE_WEB_VIEW), 0,
                             kabuk_mark_request_hook, NULL, NULL);
  static const char* const kWidgetSignals[] = {"parent-set", "realize", "map", "draw"};
  for (size_t i = 0; i < sizeof kWidgetSignals / sizeof kWidgetSignals[0]; ++i)
    g_signal_add_emission_hook(g_signal_lookup(kWidgetSignals[i], GTK_TYPE_WIDGET), 0,
                               kabuk_mark_widget_hook, (gpointer)kWidgetSignals[i], NULL);
}

#endif
