// The page side of the bridge, injected at document start before any page script. The
// application fills in the invoke key and the isolation pattern's name as string literals.
//
// A call travels as JSON text in a POST to the bridge scheme (kabuk-ipc://localhost/),
// through which the framework also learns which frame sent it. The text starts with the
// key, so the framework can check it first:
//   {"invokeKey":"<key>","cmd":"<command>","payload":<JSON value>}
// The answer is {"ok": bool, "value": ...}: the promise resolves with the value or is
// rejected with it. A call the bridge drops gets an answer that no page may read, so its
// fetch fails as a network error and the promise is rejected with that; a bare 204 that a
// page could read would leave the promise pending.
// A call whose text would be larger than the bridge takes is rejected here, unsent.
//
// The invoke key lives only in this closure. Page code can hook the prototypes and
// replace the built-ins that a call passes through, so:
// - every built-in used at call time is taken now, before page scripts run, and called
//   through bound functions, never looked up again;
// - the request options given to fetch have no prototype, so reading them as the
//   engine's dictionary of options finds no getter of the page's;
// - the command and payload are turned into text (which runs page code: toString,
//   toJSON, getters) before the key is joined to them, and the joined text goes only to
//   fetch; its size is counted from the page's parts alone, with the tools taken now.
(function () {
  'use strict';
  var key = __KABUK_INVOKE_KEY__;
  var pattern = __KABUK_PATTERN__;
  var endpoint = 'kabuk-ipc://localhost/invoke';
  if (typeof window.fetch !== 'function' || Object.prototype.hasOwnProperty.call(window, '__KABUK_INTERNALS__')) return;

  // uncurry(f)(self, a, b) calls f with `this` self and arguments a, b.
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var post = Function.prototype.bind.call(window.fetch, window);
  var statusOf = uncurry(Object.getOwnPropertyDescriptor(Response.prototype, 'status').get);
  var readText = uncurry(Response.prototype.text);
  var encoder = new TextEncoder();
  var encode = uncurry(TextEncoder.prototype.encode);
  var byteLength = uncurry(Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), 'byteLength').get);
  var toText = String;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseType = Promise;
  var errorPrototype = Error.prototype;
  var isError = uncurry(Object.prototype.isPrototypeOf);
  var freeze = Object.freeze;
  var define = Object.defineProperty;

  // The largest message the bridge takes, in bytes of UTF-8.
  var maxMessageBytes = 16777216;
  var tooLarge = 'bridge message too large';
  var head = '{"invokeKey":' + stringify(key) + ',"cmd":';
  var middle = ',"payload":';
  var tail = '}';

  // The size of a text as fetch sends it: UTF-8.
  function utf8Bytes(text) {
    return byteLength(encode(encoder, text));
  }
  var fixedBytes = utf8Bytes(head) + middle.length + tail.length;

  // A UTF-16 code unit takes one to three bytes, so only texts in between are counted.
  function fits(cmdText, payloadText) {
    var units = cmdText.length + payloadText.length;
    if (fixedBytes + units > maxMessageBytes) return false;
    if (fixedBytes + 3 * units <= maxMessageBytes) return true;
    return fixedBytes + utf8Bytes(cmdText) + utf8Bytes(payloadText) <= maxMessageBytes;
  }

  function fromJsonText(value) {
    if (typeof value !== 'string') return value;
    try {
      return parse(value);
    } catch (e) {
      return value;
    }
  }

  // The engine's error (a network failure) as its message.
  function errorValue(reason) {
    return fromJsonText(isError(errorPrototype, reason) ? reason.message : reason);
  }

  function never() {
    return new PromiseType(function () {});
  }

  async function invoke(cmd, payload) {
    var cmdText = stringify(toText(cmd));
    var payloadText = payload === undefined ? undefined : stringify(payload);
    if (payloadText === undefined) payloadText = 'null';
    if (!fits(cmdText, payloadText)) throw tooLarge;
    var response;
    try {
      response = await post(endpoint, {
        __proto__: null,
        method: 'POST',
        body: head + cmdText + middle + payloadText + tail,
        cache: 'no-store'
      });
    } catch (reason) {
      throw errorValue(reason);
    }
    if (statusOf(response) === 204) await never();  // dropped: never answered
    var body = await readText(response);
    var answer = parse(body);
    if (answer && answer.ok === true) return answer.value;
    throw (answer ? answer.value : body);
  }

  define(window, '__KABUK_INTERNALS__', {
    value: freeze({ invoke: freeze(invoke), pattern: pattern }),
    enumerable: false,
    writable: false,
    configurable: false
  });
})();
