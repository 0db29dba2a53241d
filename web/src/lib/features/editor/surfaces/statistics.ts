/** The footer under a document: lines, characters and an estimate of tokens. */

function compact(n: number): string {
	if (n < 1000) return String(n);
	const thousands = n / 1000;
	const rounded = Math.round(thousands * 10) / 10;
	return (Number.isInteger(rounded) ? String(rounded) : rounded.toFixed(1)) + 'k';
}

export function documentStatistics(content: string): string {
	const lines = content === '' ? 0 : content.split(/\r\n|\r|\n/).length;
	const chars = content.length;
	const tokens = Math.ceil(chars / 4);
	return (
		compact(lines) +
		(lines === 1 ? ' line' : ' lines') +
		' · ' +
		compact(chars) +
		' chars · ~' +
		compact(tokens) +
		' tokens'
	);
}
