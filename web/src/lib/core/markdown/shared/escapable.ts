/** The printable ASCII characters that the markdown library accepts after a backslash. */
import { Lexer } from 'marked';

/** In code order; an authored escape's placeholder names its character by its place here. */
export const escapable: readonly string[] = (() => {
	const out: string[] = [];
	for (let c = 0x20; c <= 0x7e; c++) {
		const ch = String.fromCharCode(c);
		if (Lexer.rules.inline.gfm.escape.test('\\' + ch)) out.push(ch);
	}
	return out;
})();
