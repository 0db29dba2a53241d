/** The YAML overlay behind the panel's text: each line escaped and its parts wrapped in classes. */

function escape(text: string): string {
	return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

const span = (cls: string, text: string) =>
	text === '' ? '' : `<span class="${cls}">${escape(text)}</span>`;

function keyValue(text: string): string | null {
	const m = /^([^\s#:][^:]*?)(:)(?=[ \t]|$)(.*)$/.exec(text);
	if (!m) return null;
	return span('yaml-key', m[1]!) + span('yaml-colon', m[2]!) + span('yaml-value', m[3]!);
}

function highlightLine(line: string): string {
	if (/^---[ \t]*$/.test(line)) return span('yaml-marker', line);
	const indent = /^[ \t]*/.exec(line)![0];
	const rest = line.slice(indent.length);
	if (rest.startsWith('#')) return escape(indent) + span('yaml-comment', rest);
	const dash = /^(-)([ \t]+|$)(.*)$/.exec(rest);
	if (dash) {
		const item = keyValue(dash[3]!) ?? span('yaml-value', dash[3]!);
		return escape(indent) + span('yaml-dash', dash[1]!) + escape(dash[2]!) + item;
	}
	return escape(indent) + (keyValue(rest) ?? escape(rest));
}

export function highlightYaml(yaml: string): string {
	// A trailing newline needs a line of its own in the overlay, or the two would drift apart.
	return yaml.split('\n').map(highlightLine).join('\n') + (yaml.endsWith('\n') ? ' ' : '');
}
