// Page code that tries to read the invoke key out of the bridge script, run after the
// page scripts have loaded, as a page's own script would be. It defines getters on the
// prototypes that built-in operations read through, and replaces the built-ins that a
// careless script would call at call time; every hook records what it is handed (its
// `this`, its arguments, its result, and the strings held in them) and otherwise behaves
// as what it replaced, so calls keep working.
//
//   var attack = keyAttacks.start(name);  // installs the hooks of one case
//   ... make bridge calls ...
//   attack.probe();                       // hands every hook a marker: the hooks it missed
//   var seen = attack.stop();             // removes the hooks: [{hook, text}, ...]
//
// keyAttacks.names lists the cases; keyAttacks.marker is the probe's marker text. Used by
// the JavaScriptCore tests and by the end-to-end tests in the real web view.
var keyAttacks = (function () {
  'use strict';
  var global = (0, eval)('this');
  var marker = 'probe-marker-5d1e';

  // The recorder's own tools, taken before any hook exists.
  var bind = Function.prototype.bind;
  var uncurry = bind.bind(Function.prototype.call);
  var apply = Reflect.apply, construct = Reflect.construct, reflectGet = Reflect.get;
  var ownKeys = Reflect.ownKeys, describe = Object.getOwnPropertyDescriptor;
  var define = Object.defineProperty, remove = Reflect.deleteProperty;
  var hasOwn = uncurry(Object.prototype.hasOwnProperty);
  var functionText = uncurry(Function.prototype.toString);
  var then = uncurry(Promise.prototype.then);
  var symbolText = uncurry(Symbol.prototype.toString);
  var indexOf = uncurry(String.prototype.indexOf);
  var SetType = Set, setHas = uncurry(Set.prototype.has), setAdd = uncurry(Set.prototype.add);
  var ResponseType = typeof global.Response === 'function' ? global.Response : null;
  var responseClone = ResponseType && typeof ResponseType.prototype.clone === 'function'
      ? uncurry(ResponseType.prototype.clone) : null;
  var responseText = ResponseType ? uncurry(ResponseType.prototype.text) : null;
  var isResponse = ResponseType ? uncurry(describe(ResponseType.prototype, 'status').get) : null;

  function plain(descriptor) {
    // A descriptor that reads nothing through Object.prototype, where hooks may sit.
    var d = { __proto__: null };
    var keys = ownKeys(descriptor);
    for (var i = 0; i < keys.length; i++) d[keys[i]] = descriptor[keys[i]];
    return d;
  }

  function push(list, value) {
    define(list, list.length, { __proto__: null, value: value, writable: true, enumerable: true, configurable: true });
  }

  function labelOf(ownerName, key) {
    return ownerName + '.' + (typeof key === 'symbol' ? symbolText(key) : key);
  }

  function Attack(name) {
    this.name = name;
    this.on = true;
    this.busy = false;
    this.seen = [];
    this.known = new SetType();
    this.markerHits = 0;
    this.undo = [];
    this.probes = [];
  }

  // Each text once per hook.
  Attack.prototype.note = function (hook, text) {
    if (indexOf(text, marker) !== -1) this.markerHits++;
    var id = hook + '\n' + text;
    if (setHas(this.known, id)) return;
    setAdd(this.known, id);
    push(this.seen, { __proto__: null, hook: hook, text: text });
  };

  // Every string in `value`, its own data members and theirs, two levels down; a promise's
  // outcome and a response's body text when they come.
  Attack.prototype.collect = function (hook, value, depth) {
    var t = typeof value;
    if (t === 'string') return this.note(hook, value);
    if (t === 'symbol') return this.note(hook, symbolText(value));
    if (value === null || (t !== 'object' && t !== 'function')) return;
    if (t === 'function') {
      try { this.note(hook, functionText(value)); } catch (e) {}
    }
    var self = this;
    try {
      then(value, function (v) { self.record(hook + ' resolved', v); },
           function (v) { self.record(hook + ' rejected', v); });
    } catch (e) {}
    if (isResponse) {
      try {
        isResponse(value);
        if (responseClone) then(responseText(responseClone(value)), function (v) { self.record(hook + ' body', v); });
      } catch (e) {}
    }
    if (depth > 2) return;
    var keys;
    try { keys = ownKeys(value); } catch (e) { return; }
    for (var i = 0; i < keys.length; i++) {
      var d;
      try { d = describe(value, keys[i]); } catch (e) { continue; }
      if (d && hasOwn(d, 'value')) this.collect(hook, d.value, depth + 1);
    }
  };

  Attack.prototype.record = function (hook, value) {
    if (!this.on || this.busy) return;
    this.busy = true;
    try { this.collect(hook, value, 0); } catch (e) {}
    this.busy = false;
  };

  // A getter (and setter) at owner[key] that records its `this` and returns what was there.
  Attack.prototype.getter = function (owner, ownerName, key) {
    var self = this, label = labelOf(ownerName, key);
    var original = describe(owner, key);
    if (original) {
      if (!original.configurable) return;
      original = plain(original);
    }
    define(owner, key, {
      __proto__: null,
      configurable: true,
      get: function () {
        self.record(label, this);
        if (!original) return undefined;
        return original.get ? apply(original.get, this, []) : original.value;
      },
      set: function (v) {
        self.record(label + ' =', v);
        if (original && original.set) return apply(original.set, this, [v]);
        define(this, key, { __proto__: null, value: v, writable: true, enumerable: true, configurable: true });
      }
    });
    push(this.undo, function () {
      if (original) define(owner, key, original); else remove(owner, key);
    });
    push(this.probes, { __proto__: null, label: label, run: function () {
      try { reflectGet(owner, key, { __proto__: null, probe: marker }); } catch (e) {}
    } });
  };

  // owner[key], a function, replaced by one that records its `this`, arguments and result.
  Attack.prototype.wrap = function (owner, ownerName, key) {
    var self = this, label = labelOf(ownerName, key);
    var original = describe(owner, key);
    if (!original || typeof original.value !== 'function' || !original.configurable) return;
    original = plain(original);
    var fn = original.value;
    var wrapper = function () {
      self.record(label + ' this', this);
      for (var i = 0; i < arguments.length; i++) self.record(label + ' argument', arguments[i]);
      var result = new.target ? construct(fn, arguments, new.target) : apply(fn, this, arguments);
      self.record(label + ' result', result);
      return result;
    };
    // A replaced constructor keeps its prototype and its static members.
    var statics = ownKeys(fn);
    for (var i = 0; i < statics.length; i++) {
      var k = statics[i];
      if (k === 'length' || k === 'name' || k === 'caller' || k === 'arguments') continue;
      var d = describe(fn, k);
      if (k === 'prototype') d = { __proto__: null, value: fn.prototype, writable: false };
      try { define(wrapper, k, plain(d)); } catch (e) {}
    }
    define(owner, key, { __proto__: null, value: wrapper, writable: true, enumerable: original.enumerable,
                         configurable: true });
    push(this.undo, function () { define(owner, key, original); });
    push(this.probes, { __proto__: null, label: label, run: function () {
      try { apply(wrapper, { __proto__: null, probe: marker }, [marker]); } catch (e) {}
    } });
  };

  Attack.prototype.getters = function (owner, ownerName, keys) {
    for (var i = 0; i < keys.length; i++) this.getter(owner, ownerName, keys[i]);
  };
  Attack.prototype.wraps = function (owner, ownerName, keys) {
    for (var i = 0; i < keys.length; i++) this.wrap(owner, ownerName, keys[i]);
  };

  // Runs every hook once with the marker; the labels of those that did not record it.
  Attack.prototype.probe = function () {
    var missed = [];
    for (var i = 0; i < this.probes.length; i++) {
      var before = this.markerHits;
      this.probes[i].run();
      if (this.markerHits === before) push(missed, this.probes[i].label);
    }
    return missed;
  };

  Attack.prototype.stop = function () {
    this.on = false;
    for (var i = this.undo.length - 1; i >= 0; i--) this.undo[i]();
    this.undo = [];
    return this.seen;
  };


  // How many hooks the case installed (each one is probed).
  Attack.prototype.hooks = function () { return this.probes.length; };

  // The members a request's options are read by, in the order the engine reads them.
  var requestMembers = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method',
                        'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window'];

  var cases = {
    'request members on Object.prototype': function (a) {
      a.getters(Object.prototype, 'Object.prototype', requestMembers);
    },
    'other members on Object.prototype': function (a) {
      a.getters(Object.prototype, 'Object.prototype',
                ['then', 'constructor', 'toJSON', 'ok', 'value', 'status', 'message', 'stack', 'cmd', 'payload',
                 'invokeKey', 'length', '0', '1', '2', Symbol.toPrimitive, Symbol.iterator, Symbol.toStringTag]);
    },
    'Array.prototype': function (a) {
      a.getters(Array.prototype, 'Array.prototype', ['0', '1', '2', '3', 'constructor']);
      a.wraps(Array.prototype, 'Array.prototype',
              [Symbol.iterator, 'concat', 'join', 'slice', 'push', 'map', 'forEach', 'toString']);
    },
    'Function.prototype': function (a) {
      a.getters(Function.prototype, 'Function.prototype', ['constructor', 'prototype']);
      a.wraps(Function.prototype, 'Function.prototype', ['call', 'apply', 'bind', 'toString']);
    },
    'Promise.prototype': function (a) {
      a.getters(Promise.prototype, 'Promise.prototype', ['constructor']);
      a.getters(Promise, 'Promise', [Symbol.species]);
      a.wraps(Promise.prototype, 'Promise.prototype', ['then', 'catch', 'finally']);
      a.wraps(Promise, 'Promise', ['resolve', 'reject', 'all']);
    },
    'Response.prototype': function (a) {
      var proto = global.Response.prototype;
      a.getters(proto, 'Response.prototype',
                ['status', 'ok', 'statusText', 'headers', 'body', 'bodyUsed', 'url', 'type', 'redirected', 'then']);
      a.wraps(proto, 'Response.prototype', ['text', 'json', 'clone', 'arrayBuffer', 'blob', 'formData']);
    },
    'String.prototype': function (a) {
      a.wraps(String.prototype, 'String.prototype',
              ['concat', 'charCodeAt', 'codePointAt', 'slice', 'substring', 'indexOf', 'toString', 'valueOf',
               'replace', 'split']);
    },
    'replaced built-ins': function (a) {
      a.wraps(global, 'window', ['fetch', 'Promise', 'String', 'Error', 'TypeError']);
      a.wraps(JSON, 'JSON', ['stringify', 'parse']);
      a.wraps(Reflect, 'Reflect', ['apply', 'construct']);
      a.wraps(Object, 'Object', ['defineProperty', 'freeze', 'create', 'getOwnPropertyDescriptor']);
    }
  };
  var names = ownKeys(cases);
  cases['all at once'] = function (a) {
    for (var i = 0; i < names.length; i++) cases[names[i]](a);
  };

  return {
    marker: marker,
    names: ownKeys(cases),
    start: function (name) {
      var a = new Attack(name);
      cases[name](a);
      return a;
    }
  };
})();
