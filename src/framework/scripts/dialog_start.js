// The dialog plug-in's start-up script: the page's alert and confirm become the plug-in's
// message and confirm commands.
(function () {
  'use strict';
  var internals = window.__KABUK_INTERNALS__;
  if (!internals) return;
  var invoke = internals.invoke;
  var then = Promise.prototype.then;
  var apply = Reflect.apply;

  function textOf(message) {
    return message === undefined ? '' : String(message);
  }

  function ignore() {}

  // Returns at once; a refused or failed message is of no interest to the page.
  window.alert = function (message) {
    apply(then, invoke('plugin:dialog|message', { message: textOf(message) }), [ignore, ignore]);
  };

  // A promise of the answer, rejected with the bridge's error.
  window.confirm = function (message) {
    return invoke('plugin:dialog|confirm', { message: textOf(message) });
  };
})();
