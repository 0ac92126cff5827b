// The page-side half of the bridge, injected into the app page before its own script runs:
//   window.tavrin.call(name, ...args) -> Promise of the operation's JSON result
//   window.tavrin.on(eventName, handler) -> handler(data) for each event the host sends
#pragma once

namespace tavrin::desktop {

// Gives the page a promise-based way to call the host and to receive its events. call turns the
// name and arguments into one JSON string, with wellFormed applied to each value on the way; the
// host's reply is decoded by answer, and a rejection that is not an Error is wrapped in one.
// Events take the other direction: the host calls __tavrinEmit, which runs the handlers that on
// stored for that name, and one that throws is logged without stopping the rest. on returns a
// function that removes its handler. Without the host's message handler the script defines
// nothing, so window.tavrin stays undefined.
inline constexpr const char* kBridgeRuntime = R"JS((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavrin;
  if (!handler) return;
  const listeners = new Map();
  // Half of a surrogate pair (pasted from elsewhere, or cut by a script) is no character and
  // cannot cross to the host as UTF-8: the host would refuse the whole call, a save among them.
  // It goes as U+FFFD, as every other text that is not Unicode does.
  const wellFormed = (key, value) => {
    if (typeof value !== "string") return value;
    if (typeof value.isWellFormed === "function") return value.isWellFormed() ? value : value.toWellFormed();
    if (!/[\uD800-\uDFFF]/.test(value)) return value;
    return value.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uD800-\uDFFF]/g, (m) => (m.length === 2 ? m : "\uFFFD"));
  };
  // A result is JSON text; one with a long "value" (a book's text or preview) comes as the JSON
  // without it and the value beside it, which saves escaping and parsing megabytes.
  const answer = (reply) => {
    if (typeof reply === "string") return JSON.parse(reply);
    if (!reply || typeof reply.json !== "string" || typeof reply.value !== "string") {
      throw new Error("bridge: malformed answer");
    }
    const result = JSON.parse(reply.json);
    result.value = reply.value;
    return result;
  };
  const bridge = Object.freeze({
    call(name, ...args) {
      return handler.postMessage(JSON.stringify({ name: String(name), args }, wellFormed))
        .then(answer, (error) => {
          throw error instanceof Error ? error : new Error(String(error));
        });
    },
    on(name, fn) {
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(fn);
      return () => {
        const list = listeners.get(name) || [];
        const i = list.indexOf(fn);
        if (i >= 0) list.splice(i, 1);
      };
    },
  });
  Object.defineProperty(window, "tavrin", { value: bridge });
  Object.defineProperty(window, "__tavrinEmit", {
    value(name, data) {
      for (const fn of listeners.get(name) || []) {
        try { fn(data); } catch (error) { console.error(error); }
      }
    },
  });
})();)JS";

}  // namespace tavrin::desktop
