/**
 * The library's table rule, with a table's rows cut into cells in one walk.
 *
 * The library cuts a row into cells by rewriting it (a blank before each pipe that no odd run
 * of backslashes escapes, through a callback for every pipe), then splitting the rewritten row
 * with a pattern: for every row of every table of a note. A pipe that an odd run of backslashes
 * escapes stands after a backslash, so the splits fall exactly at the other pipes: here the
 * row is cut at those, as it stands. Everything else is the library's own steps, in its
 * order, so the tokens are the same.
 */
import { Tokenizer, type Tokens } from 'marked';

const backslash = 0x5c;
const escapedPipe = /\\\|/g;

/** The library's cells of a table row: cut at unescaped pipes, trimmed, `count` of them if given. */
export function tableCells(row: string, count?: number): string[] {
	const cells: string[] = [];
	let start = 0;
	for (let pipe = row.indexOf('|'); pipe >= 0; pipe = row.indexOf('|', pipe + 1)) {
		let backslashes = 0;
		while (pipe - backslashes > 0 && row.charCodeAt(pipe - backslashes - 1) === backslash)
			backslashes++;
		if (backslashes % 2 === 1) continue;
		cells.push(row.slice(start, pipe));
		start = pipe + 1;
	}
	cells.push(row.slice(start));
	// A first or last cell of blanks stands before a leading pipe or after a trailing one.
	if (!cells[0]!.trim()) cells.shift();
	if (cells.length > 0 && !cells.at(-1)?.trim()) cells.pop();
	if (count) {
		if (cells.length > count) cells.splice(count);
		else while (cells.length < count) cells.push('');
	}
	for (let i = 0; i < cells.length; i++) {
		const cell = cells[i]!.trim();
		cells[i] = cell.includes('\\|') ? cell.replace(escapedPipe, '|') : cell;
	}
	return cells;
}

export function tableRule(this: Tokenizer, src: string): Tokens.Table | undefined {
	if (this.options.pedantic) return Tokenizer.prototype.table.call(this, src);
	const rules = this.rules;
	const cap = rules.block.table.exec(src);
	if (!cap) return undefined;
	// A delimiter row without a pipe or colon underlines a setext heading.
	if (!rules.other.tableDelimiter.test(cap[2]!)) return undefined;
	const headers = tableCells(cap[1]!);
	const aligns = cap[2]!.replace(rules.other.tableAlignChars, '').split('|');
	const rows = cap[3]?.trim() ? cap[3].replace(rules.other.tableRowBlankLine, '').split('\n') : [];
	const item: Tokens.Table = { type: 'table', raw: cap[0], header: [], align: [], rows: [] };
	if (headers.length !== aligns.length) return undefined;
	for (const align of aligns) {
		if (rules.other.tableAlignRight.test(align)) item.align.push('right');
		else if (rules.other.tableAlignCenter.test(align)) item.align.push('center');
		else if (rules.other.tableAlignLeft.test(align)) item.align.push('left');
		else item.align.push(null);
	}
	const lexer = this.lexer;
	for (let i = 0; i < headers.length; i++)
		item.header.push({
			text: headers[i]!,
			tokens: lexer.inline(headers[i]!),
			header: true,
			align: item.align[i]!
		});
	for (const row of rows) {
		const cells = tableCells(row, item.header.length);
		const out: Tokens.TableCell[] = [];
		for (let i = 0; i < cells.length; i++)
			out.push({
				text: cells[i]!,
				tokens: lexer.inline(cells[i]!),
				header: false,
				align: item.align[i]!
			});
		item.rows.push(out);
	}
	return item;
}
