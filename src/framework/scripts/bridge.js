// The page side of the bridge, injected at document start before any page script. The
// application fills in the invoke key and the isolation pattern's name as string literals.
//
// A call travels as JSON text through the web view's message handler "kabuk"; its
// promise resolves with the command's answer (JSON text, parsed here) or is rejected with
// the error value (JSON text or plain text, as the web view hands it over).
//
// The invoke key lives only in this closure: it is concatenated into the message text and
// never stored in an object that page code could reach. Everything used at call time is
// taken before page scripts run, so replacing JSON, Reflect or Promise methods later does
// not expose it.
(function () {
  'use strict';
  var key = __KABUK_INVOKE_KEY__;
  var pattern = __KABUK_PATTERN__;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.kabuk;
  if (!channel || Object.prototype.hasOwnProperty.call(window, '__KABUK_INTERNALS__')) return;

  var post = channel.postMessage;
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var reject = Promise.reject.bind(Promise);
  var then = Promise.prototype.then;
  var ErrorType = Error;
  var freeze = Object.freeze;
  var define = Object.defineProperty;
  var keyText = stringify(key);

  function fromJsonText(value) {
    if (typeof value !== 'string') return value;
    try {
      return parse(value);
    } catch (e) {
      return value;
    }
  }

  function errorValue(reason) {
    return fromJsonText(reason instanceof ErrorType ? reason.message : reason);
  }

  function invoke(cmd, payload) {
    var text;
    try {
      var payloadText = payload === undefined ? undefined : stringify(payload);
      if (payloadText === undefined) payloadText = 'null';
      text = '{"cmd":' + stringify(String(cmd)) + ',"payload":' + payloadText + ',"invokeKey":' + keyText + '}';
    } catch (e) {
      return reject(e);
    }
    var sent;
    try {
      sent = apply(post, channel, [text]);
    } catch (e) {
      return reject(errorValue(e));
    }
    return apply(then, sent, [fromJsonText, function (reason) { throw errorValue(reason); }]);
  }

  define(window, '__KABUK_INTERNALS__', {
    value: freeze({ invoke: freeze(invoke), pattern: pattern }),
    enumerable: false,
    writable: false,
    configurable: false
  });
})();
