import { describe, expect, it } from 'vitest';
import { highlightYaml } from './highlight';
import { fenceLineIndex, holdsPanelText, localFrontmatterBlock } from './panelState';
import { locateFrontmatterValue } from './valueLocation';
import { needsQuotes, yamlScalar } from './yamlScalar';

/** The text with "|" marking the caret. */
function at(marked: string) {
	const caret = marked.indexOf('|');
	const text = marked.slice(0, caret) + marked.slice(caret + 1);
	const found = locateFrontmatterValue(text, caret);
	return found && { key: found.fieldKey, raw: found.rawValue, span: found.sourceSpan };
}

describe('the value under the caret', () => {
	it.each([
		['status: dra|ft', { key: 'status', raw: 'draft', span: 'draft' }],
		['status: draft   # note|', { key: 'status', raw: 'draft', span: 'draft' }],
		['status: "a \\"b\\"\\x41|"', { key: 'status', raw: 'a "b"A', span: '"a \\"b\\"\\x41"' }],
		["status: 'it''s|'", { key: 'status', raw: "it's", span: "'it''s'" }],
		['title: C# notes|', { key: 'title', raw: 'C# notes', span: 'C# notes' }],
		// The caret must be past the colon and its blank.
		['sta|tus: draft', null],
		['status: # only a comment|', null],
		// A block scalar offers nothing, nor a key without a value.
		['summary: >-|', null],
		['summary: >2-|', null],
		['tags:|', null],
		['  nested: value|', null],
		['tags: [a, "b, c"|, d]', { key: 'tags', raw: 'b, c', span: '"b, c"' }],
		['tags: [a, b|]', { key: 'tags', raw: 'b', span: 'b' }],
		['tags: [a, |]', { key: 'tags', raw: '', span: '' }],
		['tags: [a, b|', { key: 'tags', raw: 'b', span: 'b' }],
		// A list item under a key: blank lines and other items are passed over.
		['tags:\n  - one\n\n  - tw|o', { key: 'tags', raw: 'two', span: 'two' }],
		['tags:\n  - |', { key: 'tags', raw: '', span: '' }],
		// Items must be indented deeper than their key, and owned by a key without a value.
		['tags:\n- two|', null],
		['status: x\n  - two|', null],
		['tags:\n  -| two', null]
	])('in %j is %j', (marked, expected) => {
		expect(at(marked)).toEqual(expected);
	});

	it('gives absolute offsets', () => {
		const text = 'title: A\ntags:\n  - alpha\n';
		const found = locateFrontmatterValue(text, text.indexOf('alpha') + 2)!;
		expect(text.slice(found.valueStart, found.valueEnd)).toBe('alpha');
	});
});

describe('a chosen value written as YAML', () => {
	it.each([
		['draft', 'draft'],
		['in progress', 'in progress'],
		['yes', '"yes"'],
		['Off', '"Off"'],
		['~', '"~"'],
		['n', '"n"'],
		['', '""'],
		[' padded', '" padded"'],
		['12', '"12"'],
		['1_000.5e3', '"1_000.5e3"'],
		['0x1F', '"0x1F"'],
		['.inf', '".inf"'],
		['.NaN', '".NaN"'],
		['2024-05-01', '"2024-05-01"'],
		['2024-05-01T10:00:00Z', '"2024-05-01T10:00:00Z"'],
		['-dash', '"-dash"'],
		['@home', '"@home"'],
		['a: b', '"a: b"'],
		['a,b', '"a,b"'],
		['x[1]', '"x[1]"'],
		['tab\there', '"tab\\there"'],
		['"hi" \\', '"\\"hi\\" \\\\"'],
		['say "hi"', 'say "hi"'],
		['bell\u0007', '"bell\\x07"'],
		['v1.2.3', 'v1.2.3']
	])('%j is written %s', (value, written) => {
		expect(yamlScalar(value)).toBe(written);
		expect(needsQuotes(value)).toBe(written !== value);
	});
});

describe('the panel text and the note', () => {
	it('keeps a byte-order mark, and writes nothing but the mark for an emptied block', () => {
		expect(localFrontmatterBlock('a: 1', '\uFEFF---\na: 0\n---\n')).toBe('\uFEFF---\na: 1\n---\n');
		expect(localFrontmatterBlock('a: 1', '---\na: 0\n---\n')).toBe('---\na: 1\n---\n');
		expect(localFrontmatterBlock('  \n', '\uFEFF---\na: 0\n---\n')).toBe('\uFEFF');
		expect(holdsPanelText('\uFEFF---\na: 1\n---\n', 'a: 1\n')).toBe(true);
		expect(holdsPanelText('---\na: 2\n---\n', 'a: 1')).toBe(false);
	});

	it.each([
		['a: 1\n---\nb: 2', 1],
		['a: 1\n---  \nb: 2', 1],
		['a: 1\r\n---\r\nb: 2', 1],
		['a: 1\n----\nb: 2', -1],
		['a: 1\n --- \nb: 2', -1],
		['a: "---"', -1]
	])('finds a closing fence in %j at line %d', (yaml, line) => {
		expect(fenceLineIndex(yaml)).toBe(line);
	});

	it('highlights keys, values, dashes, comments and markers, escaping the text', () => {
		expect(highlightYaml('title: <b>\n# note\n  - a & b\n---')).toBe(
			'<span class="yaml-key">title</span><span class="yaml-colon">:</span>' +
				'<span class="yaml-value"> &#60;b&#62;</span>\n' +
				'<span class="yaml-comment"># note</span>\n' +
				'  <span class="yaml-dash">-</span> <span class="yaml-value">a &#38; b</span>\n' +
				'<span class="yaml-marker">---</span>'
		);
	});
});
