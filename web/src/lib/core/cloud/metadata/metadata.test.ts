import { describe, expect, it } from 'vitest';
import {
	dedentYaml,
	dumpMetadataYaml,
	parseMetadataYaml,
	YAML_NOT_AN_OBJECT,
	YAML_SYNTAX_ERROR
} from './metadataYaml';
import { METADATA_CONFLICT, saveMetadata } from './saveMetadata';
import { applySkillForm, skillFormOf } from './skillForm';

describe('dedent', () => {
	it.each([
		['a: 1\n    b: 2\n    c: 3', 'a: 1\nb: 2\nc: 3'],
		// only the shared indent comes off
		['a:\n    - x\n      - y', 'a:\n- x\n  - y'],
		// blank lines do not count towards the indent
		['a: 1\n\n  b: 2', 'a: 1\n\nb: 2'],
		// a first line that is indented itself: left alone
		['  a: 1\n  b: 2', '  a: 1\n  b: 2'],
		['a: 1\nb: 2', 'a: 1\nb: 2']
	])('%j', (text, expected) => {
		expect(dedentYaml(text)).toBe(expected);
	});
});

describe('reading the YAML', () => {
	it.each([
		['- a', { ok: false, error: YAML_NOT_AN_OBJECT }],
		['just words', { ok: false, error: YAML_NOT_AN_OBJECT }],
		['a: [', { ok: false, error: YAML_SYNTAX_ERROR }],
		// no custom tags: a tag that would run code is a syntax error, not a value
		['f: !!js/function "() => 1"', { ok: false, error: YAML_SYNTAX_ERROR }],
		['', { ok: true, value: null }],
		['---\n---', { ok: true, value: null }],
		['---\ntags: [a, b]\n---', { ok: true, value: { tags: ['a', 'b'] } }],
		// the JSON schema keeps dates and yes/no as strings
		['d: 2024-01-02\nok: yes', { ok: true, value: { d: '2024-01-02', ok: 'yes' } }],
		['a: 1\n    b: true', { ok: true, value: { a: 1, b: true } }]
	])('%j', (text, expected) => {
		expect(parseMetadataYaml(text)).toEqual(expected);
	});

	it('dumps a skill with its keys first and others as they came', () => {
		expect(dumpMetadataYaml({ z: 1, model: 'opus', name: 'sk', _skill: true })).toBe(
			'_skill: true\nname: sk\nmodel: opus\nz: 1\n'
		);
		expect(dumpMetadataYaml({ z: 1, name: 'sk' })).toBe('z: 1\nname: sk\n');
		expect(dumpMetadataYaml(null)).toBe('');
	});
});

describe('skill form', () => {
	it('writes the fields, lists the tools and removes what is blank', () => {
		const form = { ...skillFormOf({ keep: 1, model: 'old' }), registered: true };
		const next = applySkillForm(
			{ keep: 1, model: 'old' },
			{ ...form, name: 'my-skill', allowedTools: ' Read, ,Grep ', model: '  ' }
		);
		expect(next).toEqual({
			keep: 1,
			_skill: true,
			name: 'my-skill',
			'allowed-tools': ['Read', 'Grep']
		});
		expect(skillFormOf(next).allowedTools).toBe('Read, Grep');
		expect(applySkillForm({ _skill: true }, { ...skillFormOf(null) })).toBeNull();
	});
});

describe('saving metadata', () => {
	const answer = (status: number, data: unknown, message?: string) => async () => ({
		status,
		data,
		error: message ? { error: 'x', message } : null,
		headers: new Headers(status === 200 ? { ETag: '"e2"' } : {})
	});

	it.each([
		[answer(409, null, 'Precondition'), { ok: false, message: METADATA_CONFLICT }],
		[
			answer(400, null, 'frontmatter must be an object or null'),
			{ ok: false, message: 'frontmatter must be an object or null' }
		],
		[answer(0, null), { ok: false, message: 'Failed to save metadata' }],
		[
			answer(200, { id: 'n', metadata: { frontmatter: { a: 1 } } }),
			{ ok: true, etag: '"e2"', note: { id: 'n', metadata: { frontmatter: { a: 1 } } } }
		]
	])('answer %#', async (patch, expected) => {
		expect(await saveMetadata(patch as never, 'n', '"e1"', { a: 1 })).toEqual(expected);
	});
});
