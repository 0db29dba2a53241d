// Drags built by a script: WebDriver's pointer actions start no HTML drag in this web view, so
// the page receives the drag events a real drag sends. For the system's files, a transfer whose
// items hand out file-system entries over real `File` objects.
// Drag events as the web view sends them. `__e2eDrag.internal` drags a row onto another;
// `__e2eDrag.files` drops a tree of {name, text} files and {name, children} folders. `stop`
// ends after the dragover (for a screenshot of the marker); both answer the dragover's effect.
export const DRAG_SCRIPT = `
window.__e2eDrag = (() => {
  const fire = (target, type, transfer, upper) => {
    const event = new Event(type, { bubbles: true, cancelable: true });
    const box = target.getBoundingClientRect();
    const y = upper ? box.top + 2 : box.bottom - 2;
    Object.defineProperty(event, 'dataTransfer', { value: transfer });
    Object.defineProperty(event, 'clientY', { value: y });
    Object.defineProperty(event, 'relatedTarget', { value: null });
    target.dispatchEvent(event);
    return event;
  };
  const internalTransfer = () => {
    const data = new Map();
    return {
      get types() { return [...data.keys()]; },
      files: [], items: [], dropEffect: 'none', effectAllowed: 'all',
      setData(type, value) { data.set(type, value); },
      getData(type) { return data.get(type) ?? ''; }
    };
  };
  const entry = (node) => node.children
    ? { isFile: false, isDirectory: true, name: node.name, createReader() {
        let given = false;
        return { readEntries(ok) { const out = given ? [] : node.children.map(entry); given = true; setTimeout(() => ok(out), 0); } };
      } }
    : { isFile: true, isDirectory: false, name: node.name, file(ok) { ok(new File([node.text], node.name)); } };
  let held = null;
  return {
    internal(from, to, { upper = true, stop = false } = {}) {
      const transfer = internalTransfer();
      fire(from, 'dragstart', transfer, upper);
      const over = fire(to, 'dragover', transfer, upper);
      const answer = { accepted: over.defaultPrevented, effect: transfer.dropEffect };
      held = { from, to, transfer, upper };
      if (!stop) this.finish();
      return answer;
    },
    files(to, tree, { stop = false } = {}) {
      const items = tree.map((node) => ({ kind: 'file', type: '', webkitGetAsEntry: () => entry(node) }));
      const transfer = { types: ['Files'], files: [], items, dropEffect: 'none', effectAllowed: 'all' };
      const over = fire(to, 'dragover', transfer, true);
      const answer = { accepted: over.defaultPrevented, effect: transfer.dropEffect };
      held = { to, transfer, upper: true };
      if (!stop) this.finish();
      return answer;
    },
    finish() {
      const { from, to, transfer, upper } = held;
      held = null;
      fire(to, 'drop', transfer, upper);
      if (from) fire(from, 'dragend', transfer, upper);
    }
  };
})();
return true;`;
