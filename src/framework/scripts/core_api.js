// The framework's page API: the global object window.__KABUK__, to which plug-in page
// APIs add their own members.
(function () {
  'use strict';
  var internals = window.__KABUK_INTERNALS__;
  if (!internals || Object.prototype.hasOwnProperty.call(window, '__KABUK__')) return;
  var invoke = internals.invoke;
  var freeze = Object.freeze;

  function argsOf(args) {
    return args === undefined ? {} : args;
  }

  function windowCommand(name) {
    return function () {
      return invoke('plugin:window|' + name, {});
    };
  }

  // Window commands act on the window whose page calls them.
  var currentWindow = freeze({
    close: windowCommand('close'),
    minimize: windowCommand('minimize'),
    startDragging: windowCommand('start_dragging'),
    toggleMaximize: windowCommand('toggle_maximize')
  });

  var api = {};
  Object.defineProperties(api, {
    core: {
      value: freeze({
        invoke: function (cmd, args) {
          return invoke(cmd, argsOf(args));
        }
      }),
      enumerable: true
    },
    app: {
      value: freeze({
        getVersion: function () {
          return invoke('plugin:app|version', {});
        }
      }),
      enumerable: true
    },
    window: {
      value: freeze({
        getCurrent: function () {
          return currentWindow;
        }
      }),
      enumerable: true
    }
  });

  Object.defineProperty(window, '__KABUK__', {
    value: api,
    enumerable: true,
    writable: false,
    configurable: false
  });
})();
