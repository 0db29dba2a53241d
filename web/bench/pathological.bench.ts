/**
 * Hostile and pathological notes: each loads and saves within its bound, or opens read-only
 * (the load reports renderFailed) without taking the page's memory. Run with `npm run bench`;
 * each case prints its outcome, its time and the heap in use after it, against its bounds.
 */
import { bench, describe } from 'vitest';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '../src/lib/core/markdown/roundtrip';

interface Case {
	name: string;
	text: string;
	/** Bound on one load and save, in milliseconds, and on the heap in use after it, in MB. */
	ms: number;
	mb: number;
}

const row = (cells: number): string => '|' + ' c |'.repeat(cells);
const cases: Case[] = [
	{
		name: '3,000 nested list levels',
		text: Array.from({ length: 3000 }, (_, i) => ' '.repeat(2 * i) + '- x').join('\n') + '\n',
		ms: 2000,
		mb: 400
	},
	{ name: '5,000 nested quote levels', text: '>'.repeat(5000) + ' x\n', ms: 2000, mb: 400 },
	{ name: '"*a " 10,000 times', text: '*a '.repeat(10000) + '\n', ms: 2000, mb: 400 },
	{
		name: '5,000 "*", a letter, 5,000 "*"',
		text: '*'.repeat(5000) + 'a' + '*'.repeat(5000) + '\n',
		ms: 2000,
		mb: 400
	},
	{
		name: 'table of 2,000 rows by 20 cells',
		text: row(20) + '\n|' + '---|'.repeat(20) + '\n' + Array(2000).fill(row(20)).join('\n') + '\n',
		ms: 30000,
		mb: 1500
	},
	{
		// Each item is written once: a list must not cost its length over again per item.
		name: 'a list of 20,000 task items',
		text:
			Array.from({ length: 20000 }, (_, i) => `- [ ] task ${i} with *some* text`).join('\n') + '\n',
		ms: 20000,
		mb: 1000
	},
	{
		name: 'an ordered list of 20,000 items',
		text: Array.from({ length: 20000 }, (_, i) => `${i + 1}. item ${i}`).join('\n') + '\n',
		ms: 10000,
		mb: 1000
	},
	{ name: 'a line of 10 MB', text: 'word '.repeat(2 * 1024 * 1024) + '\n', ms: 30000, mb: 1500 },
	{
		// Every table's cells are matched to the lexer's queue, every block cut out is placed
		// back by its position: neither may cost the number of tables or blocks over again.
		name: '2,000 HTML blocks, comments and checkbox tables with a reference each',
		text: Array.from(
			{ length: 2000 },
			(_, i) =>
				`<div align="center">\n<b>x${i}</b>\n</div>\n\nText [r${i}].\n\n<!-- c${i} -->\n\n` +
				`| a | b |\n|---|---|\n| [x] y | [r${i}] |\n\n[r${i}]: /u${i}\n`
		).join('\n'),
		ms: 30000,
		mb: 1500
	}
];

const options = { time: 0, iterations: 1, warmupTime: 0, warmupIterations: 0 };

describe('pathological notes, load + save', () => {
	for (const c of cases) {
		bench(
			`${c.name} (bound ${c.ms} ms, ${c.mb} MB)`,
			() => {
				const started = performance.now();
				const loaded = markdownToEditorHtml(c.text);
				let outcome = 'read-only';
				if (!loaded.renderFailed) {
					try {
						editorHtmlToMarkdown(loaded.html, loaded.context);
						outcome = 'saved';
					} catch {
						outcome = 'save refused';
					}
				}
				const ms = performance.now() - started;
				const mb = process.memoryUsage().heapUsed / 1048576;
				const within = ms <= c.ms && mb <= c.mb ? 'within bounds' : 'OVER BOUNDS';
				process.stdout.write(
					`${c.name}: ${outcome}, ${ms.toFixed(0)} ms, ${mb.toFixed(0)} MB: ${within}\n`
				);
			},
			options
		);
	}
});
