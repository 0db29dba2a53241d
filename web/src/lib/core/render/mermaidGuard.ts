/**
 * Guards a diagram source before mermaid sees it: comment lines go, and node metadata that
 * would make mermaid fetch a remote image is rewritten so the address shows as label text.
 * Mermaid itself loads `img` metadata with no regard for the page's privacy, so nothing that
 * looks like a URL may reach it.
 */
import yaml from 'js-yaml';

export const remoteImageRefusal =
	'#1329: refusing Mermaid render: URL-looking img metadata remains after image guarding';

interface Range {
	start: number;
	end: number;
}

const configBlock = /^([^\S\n\r]*)-{3}\s*[\n\r](.*?)[\n\r]\1-{3}\s*[\n\r]+/s;
const directive = /%{2}{\s*(?:(\w+)\s*:|(\w+))\s*(?:(\w+)|((?:(?!}%{2}).|\r?\n)*))?\s*(?:}%{2})?/gi;
const commentLine = /^\s*%%(?!{)[^\n]+\n?/gm;
const urlLike = /[a-z][a-z0-9+.-]*:|\/\/|\\/i;
// eslint-disable-next-line no-control-regex
const controlCharacters = /[\u0000-\u001F\u007F-\u009F]/g;

function protectedRanges(source: string): Range[] {
	const ranges: Range[] = [];
	const config = configBlock.exec(source);
	if (config) ranges.push({ start: 0, end: config[0].length });
	for (const m of source.matchAll(directive))
		ranges.push({ start: m.index, end: m.index + m[0].length });
	return ranges;
}

const inside = (ranges: readonly Range[], at: number): boolean =>
	ranges.some((r) => at >= r.start && at < r.end);

interface MetadataBlock {
	/** Offset of "@{". */
	start: number;
	/** Offset just past the closing "}" (or the end of the source). */
	end: number;
	body: string;
	node: string;
	entries: Record<string, unknown> | null;
}

/** The metadata blocks opened by "@{" right after a node name, outside protected ranges. */
function metadataBlocks(source: string, ranges: readonly Range[]): MetadataBlock[] {
	const blocks: MetadataBlock[] = [];
	let from = 0;
	for (;;) {
		const at = source.indexOf('@{', from);
		if (at < 0) break;
		from = at + 2;
		if (at === 0 || /\s/.test(source[at - 1]!) || inside(ranges, at)) continue;
		let quoted = false;
		let end = source.length;
		for (let i = at + 2; i < source.length; i++) {
			const c = source[i];
			if (c === '"') quoted = !quoted;
			else if (c === '}' && !quoted) {
				end = i + 1;
				break;
			}
		}
		const closed = source[end - 1] === '}' && end > at + 2;
		const body = source.slice(at + 2, closed ? end - 1 : end);
		const name = /&?([^\s&;]*)$/.exec(source.slice(0, at))?.[1] ?? '';
		blocks.push({ start: at, end, body, node: name, entries: parseBody(body) });
		from = end;
	}
	return blocks;
}

function mapQuoted(body: string, fn: (quoted: string) => string): string {
	return body.replace(/"(?:[^"\\]|\\[\s\S])*"/g, fn);
}

function parseBody(body: string): Record<string, unknown> | null {
	const text = mapQuoted(body, (q) => q.replace(/\r?\n/g, '<br/>'));
	const attempt = (t: string): unknown => {
		const oneLine = !/\n/.test(t.trim());
		return yaml.load(oneLine ? '{' + t + '}' : t, { schema: yaml.JSON_SCHEMA });
	};
	let value: unknown;
	try {
		value = attempt(text);
	} catch {
		try {
			value = attempt(mapQuoted(text, (q) => q.replace(/\\/g, '\\\\')));
		} catch {
			return null;
		}
	}
	if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
	return value as Record<string, unknown>;
}

function isRemoteImage(img: string): boolean {
	if (img.replace(controlCharacters, '') !== img) return true;
	const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(img);
	if (scheme && !/^[a-z]$/i.test(scheme[1]!)) return true;
	if (/^(?:\/\/|\\\\)/.test(img)) return true;
	if (/^[a-z]:[\\/]/i.test(img)) return true;
	return urlLike.test(img);
}

/** The address as written after the only "img" key, so YAML cannot reinterpret it. */
function rawImageValue(body: string, parsed: string): string {
	const keys = [...body.matchAll(/(?:^|[\s,{])img\s*:\s*("(?:[^"\\]|\\.)*"|'[^']*'|[^,\n}]*)/g)];
	if (keys.length !== 1) return parsed;
	const raw = keys[0]![1]!.trim();
	return /^(["']).*\1$/s.test(raw) ? raw.slice(1, -1) : raw;
}

// eslint-disable-next-line no-control-regex
const quotedSpecials = /[\\"\u0000-\u001F\u007F]/g;

function quote(value: string): string {
	return (
		'"' +
		value.replace(quotedSpecials, (c) =>
			c === '\\' || c === '"' ? '\\' + c : '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')
		) +
		'"'
	);
}

function writeBlock(entries: Record<string, unknown>): string {
	const parts: string[] = [];
	for (const [key, value] of Object.entries(entries)) {
		if (typeof value === 'string') parts.push(key + ': ' + quote(value));
		else if (typeof value === 'number' || typeof value === 'boolean' || value === null)
			parts.push(key + ': ' + String(value));
	}
	return '@{ ' + parts.join(', ') + ' }';
}

function rewriteRemoteImages(source: string, blocks: MetadataBlock[]): string {
	const groups = new Map<string, MetadataBlock[]>();
	for (const block of blocks) {
		if (!block.entries) continue;
		const group = groups.get(block.node) ?? [];
		group.push(block);
		groups.set(block.node, group);
	}
	const rewritten = new Set<MetadataBlock>();
	for (const group of groups.values()) {
		const receiver = group[group.length - 1]!;
		let groupLabel: string | undefined;
		for (const block of group)
			if (typeof block.entries!.label === 'string') groupLabel = block.entries!.label as string;
		for (const block of group) {
			const img = block.entries!.img;
			if (typeof img !== 'string' || !isRemoteImage(img)) continue;
			const url = rawImageValue(block.body, img);
			delete block.entries!.img;
			rewritten.add(block);
			const current =
				typeof receiver.entries!.label === 'string'
					? (receiver.entries!.label as string)
					: groupLabel;
			receiver.entries!.label = current ? current + ' ' + url : url;
			rewritten.add(receiver);
		}
	}
	if (rewritten.size === 0) return source;
	let out = '';
	let at = 0;
	for (const block of blocks) {
		if (!rewritten.has(block)) continue;
		out += source.slice(at, block.start) + writeBlock(block.entries!);
		at = block.end;
	}
	return out + source.slice(at);
}

/** The source to hand to mermaid; throws when a remote image cannot be neutralised. */
export function guardMermaidSource(input: string): string {
	let source = input.replace(/\r\n?/g, '\n');
	let ranges = protectedRanges(source);
	let removed = false;
	source = source.replace(commentLine, (line, offset: number) => {
		if (inside(ranges, offset)) return line;
		removed = true;
		return '';
	});
	if (removed) source = source.trimStart();
	if (!source.includes('@{')) return source;
	ranges = protectedRanges(source);
	source = rewriteRemoteImages(source, metadataBlocks(source, ranges));
	ranges = protectedRanges(source);
	for (const block of metadataBlocks(source, ranges)) {
		const img = block.entries?.img;
		if (typeof img === 'string' && urlLike.test(img)) throw new Error(remoteImageRefusal);
		if (
			!block.entries &&
			/(?:^|[\s,{])img\s*:[^,\n}]*(?:[a-z][a-z0-9+.-]*:|\/\/|\\)/i.test(block.body)
		)
			throw new Error(remoteImageRefusal);
	}
	return source;
}
