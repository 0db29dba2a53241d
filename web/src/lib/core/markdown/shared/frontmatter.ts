/** Front matter and line endings of a note's text. */

export interface SplitText {
	/** The byte-order mark and the front-matter block with its line ending, exactly as in the file. */
	frontmatter: string;
	body: string;
}

const frontmatterBlock = /^(---[ \t]*\r?\n(?!\r?\n)(?:[\s\S]*?\r?\n---[ \t]*|---[ \t]*))(\r?\n|$)/;

export function splitFrontmatter(text: string): SplitText {
	if (text === '') return { frontmatter: '', body: '' };
	const bom = text.startsWith('\uFEFF') ? '\uFEFF' : '';
	const rest = bom ? text.slice(1) : text;
	if (!rest.startsWith('-')) return { frontmatter: bom, body: rest };
	const m = frontmatterBlock.exec(rest);
	if (!m) return { frontmatter: bom, body: rest };
	return { frontmatter: bom + m[0], body: rest.slice(m[0].length) };
}

export function joinFrontmatter(frontmatter: string, body: string): string {
	if (frontmatter === '') return body;
	if (frontmatter === '\uFEFF') return frontmatter + body;
	const trimmed = body.replace(/^(?:[ \t]*\r?\n)+/, '');
	if (trimmed === '') return frontmatter;
	return frontmatter + (frontmatter.endsWith('\n') ? '\n' : '\n\n') + trimmed;
}

const yamlBlock = /^---[ \t]*\r?\n(?:([\s\S]*?)\r?\n)?---[ \t]*\r?\n?$/;

/** The YAML between the fences of a front matter, or "". */
export function frontmatterYaml(frontmatter: string): string {
	const text = frontmatter.startsWith('\uFEFF') ? frontmatter.slice(1) : frontmatter;
	const m = yamlBlock.exec(text);
	return m?.[1] ?? '';
}

export function buildFrontmatter(yaml: string): string {
	if (yaml.trim() === '') return '';
	const inner = yaml.replace(/^(?:[ \t]*\r?\n)+/, '').replace(/[\s]+$/, '');
	return '---\n' + inner + '\n---\n';
}

/** "\r\n" only when every line feed of the text is part of "\r\n". */
export function detectEol(text: string): '\n' | '\r\n' {
	let index = text.indexOf('\n');
	if (index < 0) return '\n';
	while (index >= 0) {
		if (index === 0 || text.charCodeAt(index - 1) !== 13) return '\n';
		index = text.indexOf('\n', index + 1);
	}
	return '\r\n';
}
