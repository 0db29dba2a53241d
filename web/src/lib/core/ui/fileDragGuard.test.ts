import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFileDragGuard } from './fileDragGuard';

/** A drag event whose data transfer carries what the test names. */
function drag(type: 'dragover' | 'drop', carries: 'files' | 'type' | 'item' | 'text') {
	const transfer = {
		dropEffect: 'copy',
		files: carries === 'files' ? [new File(['x'], 'a.md')] : [],
		types: carries === 'type' ? ['Files'] : ['text/plain'],
		items: carries === 'item' ? [{ kind: 'file' }] : [{ kind: 'string' }]
	};
	const event = new Event(type, { bubbles: true, cancelable: true });
	Object.defineProperty(event, 'dataTransfer', { value: transfer });
	return { event, transfer };
}

let remove: () => void;
beforeEach(() => {
	document.body.innerHTML =
		'<div class="ProseMirror"><p id="in-editor">x</p></div><aside id="panel"></aside><div id="target"></div>';
	remove = installFileDragGuard(document);
});
afterEach(() => remove());

const at = (id: string) => document.getElementById(id) as HTMLElement;

describe('file-drag guard', () => {
	it.each(['files', 'type', 'item'] as const)(
		'refuses a file drag (%s) outside the editor',
		(carries) => {
			for (const type of ['dragover', 'drop'] as const) {
				const { event, transfer } = drag(type, carries);
				at('panel').dispatchEvent(event);
				expect(event.defaultPrevented).toBe(true);
				expect(transfer.dropEffect).toBe('none');
			}
		}
	);

	it('lets a file drag over the editor through to the editor, but never a drop it ignores', () => {
		const over = drag('dragover', 'files');
		let seenByEditor = false;
		at('in-editor').addEventListener('dragover', (e) => {
			seenByEditor = !e.defaultPrevented;
			e.preventDefault();
		});
		at('in-editor').dispatchEvent(over.event);
		expect(seenByEditor).toBe(true);
		expect(over.transfer.dropEffect).toBe('copy');

		const drop = drag('drop', 'files');
		at('in-editor').dispatchEvent(drop.event);
		expect(drop.event.defaultPrevented).toBe(true);
	});

	it('leaves drags of text alone', () => {
		const { event } = drag('drop', 'text');
		at('panel').dispatchEvent(event);
		expect(event.defaultPrevented).toBe(false);
	});

	it('still delivers the drop to a target that handles files', () => {
		let received = false;
		at('target').addEventListener('drop', () => (received = true));
		const { event } = drag('drop', 'files');
		at('target').dispatchEvent(event);
		expect(received).toBe(true);
	});

	it('removes its listeners', () => {
		remove();
		const { event } = drag('drop', 'files');
		at('panel').dispatchEvent(event);
		expect(event.defaultPrevented).toBe(false);
		remove = () => {};
	});
});
