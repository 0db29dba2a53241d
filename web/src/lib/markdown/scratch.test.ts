import { test } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { markdownToEditorHtml, editorHtmlToMarkdown } from './roundtrip';
test('x', () => {
	const dir = 'tests/fixtures/notes';
	for (const name of readdirSync(dir)) {
		const text = readFileSync(dir + '/' + name, 'utf8');
		const r = markdownToEditorHtml(text);
		let out: string;
		try { out = editorHtmlToMarkdown(r.html, r.context); } catch (e) { console.log(name, 'THROW', e); continue; }
		if (out === text) { console.log(name, 'IDENTICAL'); continue; }
		const a = text.split('\n'), b = out.split('\n');
		console.log(name, 'DIFF');
		for (let i = 0; i < Math.max(a.length, b.length); i++) if (a[i] !== b[i]) { console.log(i, JSON.stringify(a[i]), '\n   ', JSON.stringify(b[i])); }
	}
});
