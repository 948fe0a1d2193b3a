// The dialog plug-in's page API: window.__KABUK__.dialog, added only when the global API
// object exists.
(function () {
  'use strict';
  var api = window.__KABUK__;
  if (!api || Object.prototype.hasOwnProperty.call(api, 'dialog')) return;
  var invoke = api.core.invoke;

  function optionsOf(value) {
    if (typeof value === 'string') return { title: value };
    return value && typeof value === 'object' ? value : {};
  }

  function messageDialog(message, options, buttons) {
    var o = optionsOf(options);
    return invoke('plugin:dialog|message', {
      message: String(message),
      title: o.title === undefined ? null : String(o.title),
      kind: o.kind === undefined ? null : String(o.kind),
      buttons: buttons
    });
  }

  Object.defineProperty(api, 'dialog', {
    value: Object.freeze({
      message: function (message, options) {
        return messageDialog(message, options, 'Ok');
      },
      ask: function (message, options) {
        return messageDialog(message, options, 'YesNo');
      },
      confirm: function (message, options) {
        return messageDialog(message, options, 'OkCancel');
      },
      open: function (options) {
        return invoke('plugin:dialog|open', { options: optionsOf(options) });
      },
      save: function (options) {
        return invoke('plugin:dialog|save', { options: optionsOf(options) });
      }
    }),
    enumerable: true,
    writable: false,
    configurable: false
  });
})();
