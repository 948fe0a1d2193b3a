// The updater plug-in's page API: window.__KABUK__.updater, added only when the global
// API object exists.
(function () {
  'use strict';
  var api = window.__KABUK__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'updater')) return;
  var invoke = api.core.invoke;

  function command(name) {
    return function (options) {
      return invoke('plugin:updater|' + name, options === undefined ? {} : options);
    };
  }

  Object.defineProperty(api, 'updater', {
    value: Object.freeze({
      check: command('check'),
      download: command('download'),
      install: command('install'),
      downloadAndInstall: command('download_and_install')
    }),
    enumerable: true,
    writable: false,
    configurable: false
  });
})();
