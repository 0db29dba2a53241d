import { Lexer } from 'marked';
import { describe, expect, it } from 'vitest';
import { bodyTables } from './tables';

/** The table rows that lexing the whole text in one go finds, with their offsets. */
function rowsOfWholeLex(body: string) {
	const rows: { offset: number; text: string }[] = [];
	let offset = 0;
	for (const token of new Lexer({ gfm: true }).lex(body)) {
		const start = body.indexOf(token.raw, offset);
		if (token.type === 'table') {
			let lineStart = start;
			for (const line of token.raw.split('\n')) {
				if (line.trim() !== '' && !/^[\s|:-]+$/.test(line))
					rows.push({ offset: lineStart, text: line });
				lineStart += line.length + 1;
			}
		}
		offset = start + token.raw.length;
	}
	return rows;
}

const table = (name: string) => `| ${name} | b |\n|---|---|\n| 1 | 2 |\n`;

describe('table rows of a body, lexed piece by piece', () => {
	it.each([
		['tables between skipped paragraphs', `Intro.\n\n${table('one')}\nText.\n\n${table('two')}`],
		[
			'a fence holding a blank line and a table',
			'```\ncode\n\n' + table('in') + '```\n\n' + table('out')
		],
		['an unclosed fence to the end', '~~~\n\n' + table('in')],
		['a comment holding a blank line and a table', `<!--\n\n${table('in')}-->\n\n${table('out')}`],
		['a table in a list item and after it', `- item\n\n  ${table('nested')}\n${table('top')}`],
		['indented code with pipes', `    | a | b |\n\n    |---|---|\n\n${table('after')}`],
		['a table right after a paragraph line', `Para\n${table('x')}\nEnd.`],
		[
			'a raw html table and a markdown one',
			`<table>\n<tr><td>x</td></tr>\n</table>\n\n${table('md')}`
		]
	])('%s', (_name, body) => {
		const rows = bodyTables(body).rows.map(({ offset, text }) => ({ offset, text }));
		expect(rows).toEqual(rowsOfWholeLex(body));
		for (const row of rows)
			expect(body.slice(row.offset, row.offset + row.text.length)).toBe(row.text);
	});

	it('counts the rows of raw html tables in order', () => {
		const body = `${table('a')}\n<table>\n<tr><td>x</td></tr>\n<tr><td>y</td></tr>\n</table>\n\n${table('b')}`;
		expect(bodyTables(body).htmlBlocks).toEqual([{ rowsBefore: 2, rows: 2 }]);
	});
});
