import { fireEvent, render } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import EditSourceModal from './EditSourceModal.svelte';
import { sourceEdit } from './sourceEdit';

describe('a block source edit', () => {
	it.each([
		['<!-- a -->', '<!-- a -->', { blank: false, changed: false, source: '<!-- a -->' }],
		['<!-- a -->', '  \n ', { blank: true, changed: true, source: '  \n ' }],
		// The field shows "\n"; a CRLF block gets its line endings back.
		[
			'<div>\r\nx\r\n</div>',
			'<div>\nx\n</div>',
			{ blank: false, changed: false, source: '<div>\r\nx\r\n</div>' }
		],
		[
			'<div>\r\nx\r\n</div>',
			'<div>\ny\n</div>',
			{ blank: false, changed: true, source: '<div>\r\ny\r\n</div>' }
		],
		[
			'<div>\nx\n</div>',
			'<div>\ny\n</div>',
			{ blank: false, changed: true, source: '<div>\ny\n</div>' }
		]
	])('%j edited to %j', (original, edited, expected) => {
		expect(sourceEdit(original, edited)).toEqual(expected);
	});
});

describe('EditSourceModal', () => {
	beforeAll(() => {
		HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
			this.setAttribute('open', '');
		};
		HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
			this.removeAttribute('open');
		};
	});

	function setup(inert = false) {
		const onsave = vi.fn();
		const onclose = vi.fn();
		const drafts: boolean[] = [];
		const view = render(EditSourceModal, {
			inert,
			onsave,
			onclose,
			onDraftState: (dirty: boolean) => drafts.push(dirty)
		});
		const area = () => view.container.querySelector('textarea')!;
		const save = () =>
			[...view.container.querySelectorAll('button')].find((b) => b.textContent === 'Save')!;
		return { view, onsave, onclose, drafts, area, save };
	}

	it('opens focused on the source, reports the draft and saves with Ctrl+Enter', async () => {
		const t = setup();
		await t.view.component.open(3, '<!-- old -->');
		expect(t.area().value).toBe('<!-- old -->');
		expect(document.activeElement).toBe(t.area());
		await fireEvent.input(t.area(), { target: { value: '<!-- new -->' } });
		expect(t.drafts.at(-1)).toBe(true);
		await fireEvent.keyDown(t.area(), { key: 'Enter', ctrlKey: true });
		expect(t.onsave).toHaveBeenCalledWith({
			id: 3,
			source: '<!-- new -->',
			originalSource: '<!-- old -->'
		});
		expect(t.onclose).toHaveBeenCalled();
		expect(t.drafts.at(-1)).toBe(false);
	});

	it('saves nothing for unchanged or blank text; Escape cancels', async () => {
		const t = setup();
		await t.view.component.open(1, '<!-- same -->');
		await fireEvent.click(t.save());
		expect(t.onclose).toHaveBeenCalledTimes(1);
		await t.view.component.open(1, '<!-- same -->');
		await fireEvent.input(t.area(), { target: { value: '   ' } });
		expect(t.save().disabled).toBe(true);
		await fireEvent.keyDown(t.area(), { key: 'Enter', metaKey: true });
		expect(t.view.container.querySelector('dialog')).not.toBeNull();
		await fireEvent.keyDown(t.area(), { key: 'Escape' });
		expect(t.view.container.querySelector('dialog')).toBeNull();
		expect(t.onsave).not.toHaveBeenCalled();
	});

	it('takes no keys while inert', async () => {
		const t = setup(true);
		await t.view.component.open(1, '<!-- a -->');
		await fireEvent.input(t.area(), { target: { value: '<!-- b -->' } });
		await fireEvent.keyDown(t.area(), { key: 'Enter', ctrlKey: true });
		await fireEvent.keyDown(t.area(), { key: 'Escape' });
		expect(t.onsave).not.toHaveBeenCalled();
		expect(t.view.container.querySelector('dialog')).not.toBeNull();
	});
});
