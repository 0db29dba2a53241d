/**
 * The front matter of a cloud note as raw YAML: read with the JSON schema only (no custom tags,
 * nothing evaluated), written back as a plain dump.
 */
import yaml from 'js-yaml';

export type Metadata = Record<string, unknown>;

export const YAML_NOT_AN_OBJECT = 'Invalid YAML: must be an object';
export const YAML_SYNTAX_ERROR = 'Invalid YAML syntax';

export type MetadataParse =
	| { ok: true; value: Metadata | null }
	| { ok: false; error: typeof YAML_NOT_AN_OBJECT | typeof YAML_SYNTAX_ERROR };

/**
 * Text pasted from an indented place: when the first line is flush left and the later lines share
 * an indent, that indent comes off them.
 */
export function dedentYaml(text: string): string {
	const lines = text.split('\n');
	const first = lines[0] ?? '';
	if (lines.length < 2 || /^\s/.test(first)) return text;
	const rest = lines.slice(1).filter((line) => line.trim() !== '');
	if (rest.length === 0) return text;
	const indent = Math.min(...rest.map((line) => line.match(/^[ \t]*/)![0].length));
	if (indent === 0) return text;
	return [first, ...lines.slice(1).map((line) => line.slice(Math.min(indent, line.length)))].join(
		'\n'
	);
}

function stripFences(text: string): string {
	return text
		.replace(/^---[ \t]*\r?\n/, '')
		.replace(/\r?\n---[ \t]*$/, '')
		.replace(/^---[ \t]*$/, '');
}

/** Blank text is no front matter; anything but a mapping is refused. */
export function parseMetadataYaml(text: string): MetadataParse {
	const body = stripFences(dedentYaml(text).trim()).trim();
	if (body === '') return { ok: true, value: null };
	let value: unknown;
	try {
		value = yaml.load(body, { schema: yaml.JSON_SCHEMA });
	} catch {
		return { ok: false, error: YAML_SYNTAX_ERROR };
	}
	if (value === null || value === undefined) return { ok: true, value: null };
	if (typeof value !== 'object' || Array.isArray(value)) {
		return { ok: false, error: YAML_NOT_AN_OBJECT };
	}
	return { ok: true, value: value as Metadata };
}

export const SKILL_KEY_ORDER = [
	'_skill',
	'name',
	'description',
	'allowed-tools',
	'model',
	'context',
	'agent',
	'hooks'
] as const;

/** A skill's keys come first in their usual order; other notes keep theirs. */
export function dumpMetadataYaml(metadata: Metadata | null): string {
	if (!metadata || Object.keys(metadata).length === 0) return '';
	let ordered = metadata;
	if (metadata._skill === true) {
		ordered = {};
		for (const key of SKILL_KEY_ORDER) if (key in metadata) ordered[key] = metadata[key];
		for (const [key, value] of Object.entries(metadata))
			if (!(key in ordered)) ordered[key] = value;
	}
	return yaml.dump(ordered, { indent: 2, lineWidth: -1, noRefs: true, sortKeys: false });
}
