// The page side of the bridge, injected at document start before any page script. The
// application fills in the invoke key and the isolation pattern's name as string literals.
//
// A call travels as JSON text in a POST to the bridge scheme (kabuk-ipc://localhost/),
// through which the framework also learns which web view sent it. The answer is
// {"ok": bool, "value": ...}: the promise resolves with the value or is rejected with it.
// A call the bridge drops unanswered (204) leaves the promise pending.
//
// The invoke key lives only in this closure: it is concatenated into the message text and
// never stored in an object that page code could reach. Everything used at call time is
// taken before page scripts run, so replacing JSON, Reflect or Promise methods later does
// not expose it.
(function () {
  'use strict';
  var key = __KABUK_INVOKE_KEY__;
  var pattern = __KABUK_PATTERN__;
  var endpoint = 'kabuk-ipc://localhost/invoke';
  var send = window.fetch;
  if (typeof send !== 'function' || Object.prototype.hasOwnProperty.call(window, '__KABUK_INTERNALS__')) return;

  var apply = Reflect.apply;
  var readText = Response.prototype.text;
  var statusOf = Object.getOwnPropertyDescriptor(Response.prototype, 'status').get;
  var PromiseType = Promise;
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
      sent = apply(send, window, [endpoint, { method: 'POST', body: text, cache: 'no-store' }]);
    } catch (e) {
      return reject(errorValue(e));
    }
    return apply(then, sent, [function (response) {
      var status = apply(statusOf, response, []);
      if (status === 204) return new PromiseType(function () {});  // dropped: never answered
      return apply(then, apply(readText, response, []), [function (body) {
        var answer = parse(body);
        if (answer && answer.ok === true) return answer.value;
        throw (answer ? answer.value : body);
      }]);
    }, function (reason) { throw errorValue(reason); }]);
  }

  define(window, '__KABUK_INTERNALS__', {
    value: freeze({ invoke: freeze(invoke), pattern: pattern }),
    enumerable: false,
    writable: false,
    configurable: false
  });
})();
