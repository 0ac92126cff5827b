// The page-side half of the bridge, injected into the app page before its own script runs:
//   window.tavrin.call(name, ...args) -> Promise of the operation's JSON result
//   window.tavrin.on(eventName, handler) -> handler(data) for each event the host sends
#pragma once

namespace tavrin::desktop {

inline constexpr const char* kBridgeRuntime = R"JS((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavrin;
  if (!handler) return;
  const listeners = new Map();
  const bridge = Object.freeze({
    call(name, ...args) {
      return handler.postMessage(JSON.stringify({ name: String(name), args }))
        .then((text) => JSON.parse(text), (error) => {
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
