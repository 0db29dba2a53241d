// Reports, once, the wall-clock time at which the first script of the page has run (installed
// only when TEVRA_STARTUP_PROBE is set, for start-up measurements).
(() => {
  const report = () => {
    const at = performance.timeOrigin + performance.now();
    window.webkit.messageHandlers.tvStartupProbe.postMessage(String(at));
  };
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.nodeName === 'SCRIPT') {
          observer.disconnect();
          report();
          return;
        }
      }
    }
  });
  observer.observe(document, { childList: true, subtree: true });
})();
