/**
 * A chosen suggestion written back as a YAML scalar: plain when YAML reads it back as the same
 * string, double-quoted otherwise (so "yes" stays the word and does not become true).
 */

const RESERVED_WORD = /^(?:true|false|yes|no|on|off|null|~|y|n)$/i;
const NUMBER =
	/^[-+]?(?:(?:[0-9][0-9_]*)?\.?[0-9][0-9_]*(?:[eE][-+]?[0-9]+)?|0x[0-9a-fA-F_]+|0b[01_]+|0o[0-7_]+|\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN))$/;
const DATE =
	/^\d{4}-\d{1,2}-\d{1,2}(?:(?:[Tt]|[ \t]+)\d{1,2}:\d{2}(?::\d{2}(?:\.\d*)?)?(?:[ \t]*(?:Z|[-+]\d{1,2}(?::\d{2})?))?)?$/;
const INDICATOR_START = /^[!&*?|>%@`"'#\-[\]{},]/;
const INSIDE = /[[\]{}:#,]/;
// eslint-disable-next-line no-control-regex -- control characters are what this finds
const CONTROL = /[\u0000-\u001f\u007f]/;

export function needsQuotes(value: string): boolean {
	return (
		value === '' ||
		value !== value.trim() ||
		CONTROL.test(value) ||
		RESERVED_WORD.test(value) ||
		NUMBER.test(value) ||
		DATE.test(value) ||
		INDICATOR_START.test(value) ||
		INSIDE.test(value)
	);
}

function escapeDoubleQuoted(value: string): string {
	// eslint-disable-next-line no-control-regex -- control characters are what this escapes
	return value.replace(/[\\"\u0000-\u001f\u007f]/g, (c) => {
		switch (c) {
			case '\\':
				return '\\\\';
			case '"':
				return '\\"';
			case '\n':
				return '\\n';
			case '\r':
				return '\\r';
			case '\t':
				return '\\t';
			default:
				return `\\x${c.charCodeAt(0).toString(16).padStart(2, '0').toUpperCase()}`;
		}
	});
}

export function yamlScalar(value: string): string {
	return needsQuotes(value) ? `"${escapeDoubleQuoted(value)}"` : value;
}
