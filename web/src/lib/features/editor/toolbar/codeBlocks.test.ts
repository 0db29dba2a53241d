import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import { markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { headlessEditor } from '../document/testing';
import {
	CODE_BLOCK_LANGUAGES,
	codeBlockLanguage,
	copyableCodeText
} from '$lib/core/render/codeBlockLanguages';
import { attachCodeBlockToolbars } from './codeBlockToolbar';
import { markWideTable, markWideTables, SCROLL_HINT } from './wideTables';

const pre = (html: string) => {
	const holder = document.createElement('div');
	holder.innerHTML = html;
	return holder.firstElementChild!;
};

describe('code block language and copied text', () => {
	it('offers 25 languages, plain text first', () => {
		expect(CODE_BLOCK_LANGUAGES).toHaveLength(25);
		expect(CODE_BLOCK_LANGUAGES[0]).toEqual({ value: 'plaintext', label: 'Plain Text' });
	});

	it.each([
		['<pre data-language="rust"><code class="language-go"></code></pre>', 'rust'],
		['<pre><code class="hljs language-typescript"></code></pre>', 'typescript'],
		['<pre class="code-block"><code class="python"></code></pre>', 'python'],
		['<pre><code class="hljs unknown"></code></pre>', 'plaintext'],
		['<pre><code class="language-"></code></pre>', 'plaintext']
	])('%s is %s', (html, language) => {
		expect(codeBlockLanguage(pre(html))).toBe(language);
	});

	it.each([
		['  a = 1\n', 'a = 1'],
		['```js\nconst a = 1;\n```', 'const a = 1;'],
		['```\nplain\n```\n', 'plain'],
		['```c++\nint x;\n```', 'int x;'],
		// A fence in the middle is the code's own.
		['one\n```\ntwo', 'one\n```\ntwo'],
		['```', '']
	])('%j copies as %j', (text, copied) => {
		expect(copyableCodeText(text)).toBe(copied);
	});
});

describe('code block toolbars', () => {
	let editor: Editor | null = null;
	afterEach(() => {
		editor?.destroy();
		editor = null;
		document.body.innerHTML = '';
	});

	it('shows the language, switches it in one step, and copies the block', async () => {
		editor = headlessEditor(markdownToEditorHtml('Text\n\n```javascript\nlet a = 1;\n```\n').html);
		const host = editor.view.dom.parentElement!;
		const copy = vi.fn(async () => {});
		const toolbars = attachCodeBlockToolbars({ editor, host, copy });
		toolbars.layOut();
		const bar = host.querySelector('.code-block-toolbar')!;
		expect(bar.querySelector('.code-block-language')!.textContent).toBe('JavaScript');

		(bar.querySelector('button.code-block-language') as HTMLElement).click();
		const items = Array.from(bar.querySelectorAll('[role="menuitemradio"]')) as HTMLElement[];
		expect(items).toHaveLength(25);
		expect(items.find((i) => i.getAttribute('aria-checked') === 'true')!.textContent).toBe(
			'JavaScript'
		);
		items.find((i) => i.textContent === 'Python')!.click();
		const language = () => {
			let found = '';
			editor!.state.doc.descendants((node) => {
				if (node.type.name === 'codeBlock') found = node.attrs.language;
			});
			return found;
		};
		expect(language()).toBe('python');
		expect(bar.querySelector('[role="menu"]')).toBeNull();
		// One change: one undo puts the old language back.
		editor.commands.undo();
		expect(language()).toBe('javascript');

		const copyButton = host.querySelector('.code-block-copy') as HTMLElement;
		expect(copyButton.getAttribute('aria-label')).toBe('Copy code');
		copyButton.click();
		await vi.waitFor(() => expect(copyButton.classList.contains('copied')).toBe(true));
		expect(copy).toHaveBeenCalledWith('let a = 1;');

		// The block goes: so does its toolbar.
		editor.commands.setContent('<p>No code</p>');
		toolbars.layOut();
		expect(host.querySelector('.code-block-toolbar')).toBeNull();
		toolbars.destroy();
		expect(host.querySelector('.code-block-toolbars')).toBeNull();
	});

	it('lays out the blocks in view alone, reading every position before writing', () => {
		const text = Array.from({ length: 5 }, (_v, i) => '```\nblock ' + i + '\n```\n').join('\n');
		editor = headlessEditor(markdownToEditorHtml(text).html);
		const host = editor.view.dom.parentElement!;
		const scroller = document.createElement('div');
		scroller.getBoundingClientRect = () =>
			DOMRect.fromRect({ x: 0, y: 0, width: 500, height: 100 });
		let scrolled = 0;
		let writtenBeforeRead = false;
		const pres = Array.from(editor.view.dom.querySelectorAll('pre'));
		pres.forEach((pre, i) => {
			pre.getBoundingClientRect = () => {
				if (
					Array.from(host.querySelectorAll<HTMLElement>('.code-block-toolbar')).some(
						(b) => b.style.top !== '-1px'
					)
				)
					writtenBeforeRead = true;
				return DOMRect.fromRect({ x: 0, y: i * 60 - scrolled, width: 400, height: 50 });
			};
		});
		const toolbars = attachCodeBlockToolbars({ editor, host, copy: async () => {}, scroller });
		const barsShown = () => {
			const bars = Array.from(host.querySelectorAll<HTMLElement>('.code-block-toolbar'));
			const tops = bars.map((b) => b.style.top);
			for (const b of bars) b.style.top = '-1px';
			return tops;
		};
		toolbars.layOut();
		expect(barsShown()).toEqual(['6px', '66px']);
		scrolled = 180;
		toolbars.layOut();
		expect(barsShown()).toEqual(['6px', '66px']);
		expect(writtenBeforeRead).toBe(false);
		toolbars.destroy();
	});

	it('shows a failed copy, and offers no language menu when read-only', async () => {
		editor = headlessEditor(markdownToEditorHtml('```\nx\n```\n').html, false);
		const host = editor.view.dom.parentElement!;
		const toolbars = attachCodeBlockToolbars({
			editor,
			host,
			copy: () => Promise.reject(new Error('denied'))
		});
		toolbars.layOut();
		expect(host.querySelector('button.code-block-language')).toBeNull();
		expect(host.querySelector('.code-block-language')!.textContent).toBe('Plain Text');
		const copyButton = host.querySelector('.code-block-copy') as HTMLElement;
		copyButton.click();
		await vi.waitFor(() => expect(copyButton.classList.contains('copy-error')).toBe(true));
		toolbars.destroy();
	});
});

describe('wide tables', () => {
	it.each([
		[800, 800, 'false'],
		[804, 800, 'false'],
		[805, 800, 'true']
	])('content %i wide in a box of %i is scrollable: %s', (content, box, scrollable) => {
		const table = document.createElement('table');
		Object.defineProperty(table, 'scrollWidth', { value: content });
		Object.defineProperty(table, 'clientWidth', { value: box });
		markWideTable(table);
		expect(table.dataset.scrollable).toBe(scrollable);
		expect(table.dataset.scrollHint).toBe(SCROLL_HINT);
	});

	it('reads every width before it marks any table, so marking many lays the page out once', () => {
		let readAfterWrite = false;
		const tables: HTMLElement[] = [0, 1, 2].map(() => {
			const table = document.createElement('table');
			Object.defineProperty(table, 'scrollWidth', {
				get: () => {
					if (tables.some((t) => t.dataset.scrollable !== undefined)) readAfterWrite = true;
					return 900;
				}
			});
			Object.defineProperty(table, 'clientWidth', { value: 800 });
			return table;
		});
		markWideTables(tables);
		expect(readAfterWrite).toBe(false);
		expect(tables.map((t) => t.dataset.scrollable)).toEqual(['true', 'true', 'true']);
	});
});
