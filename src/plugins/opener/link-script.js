// Installed in the top frame after the bridge: runs after the page's own click handlers (it
// listens on the window, in the bubbling phase) and only for clicks they left alone, and hands a
// link that would leave the page in a new window to the system's handler.
(() => {
  const external = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.composedPath ? event.composedPath()[0] : event.target;
    const anchor = start && start.closest ? start.closest('a[href]') : null;
    if (!anchor) return;
    const newWindow = (anchor.target || '').toLowerCase() === '_blank';
    if (!newWindow && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href, document.baseURI);
    } catch {
      return;
    }
    if (!external.has(url.protocol)) return;
    event.preventDefault();
    const ipc = window.__TEVRA_IPC__;
    if (!ipc) return;
    ipc.invoke('plugin:opener|open_url', { url: url.href }).catch((error) => {
      console.error('[opener] cannot open ' + url.href, error);
    });
  });
})();
