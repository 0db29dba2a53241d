/**
 * The round trip's own placeholder characters and words. A block that holds one verbatim
 * (typed, pasted, or hidden in an attribute or an encoding) cannot be converted on its own:
 * the whole-document conversion tells such text from its own placeholders.
 */
import yaml from 'js-yaml';
import type { Node as PmNode } from '@tiptap/pm/model';

const markerPattern = /[\u200B\u2063\uE000]|TVCELLCHECKBOX|TVCHECKBOXTABLE|TVCELLSOURCE|TVDURABLE/;
const utf8Markers = /%E2%80%8B|%E2%81%A3|%EE%80%80/i;
const entities: Record<string, string> = {
	amp: '&',
	lt: '<',
	gt: '>',
	quot: '"',
	apos: "'",
	nbsp: '\u00A0'
};

function decodePercentRuns(text: string): { text: string; marker: boolean } {
	let marker = false;
	const out = text.replace(/(?:%[0-9a-f]{2})+/gi, (run) => {
		try {
			return decodeURIComponent(run);
		} catch {
			if (utf8Markers.test(run)) marker = true;
			return run.replace(/%([0-7][0-9a-f])/gi, (_m, hex: string) =>
				String.fromCharCode(parseInt(hex, 16))
			);
		}
	});
	return { text: out, marker };
}

function decodeEntities(text: string): string {
	return text.replace(
		/&(?:#(\d+)|#x([0-9a-f]+)|([a-z]+));/gi,
		(all, dec?: string, hex?: string, name?: string) => {
			const code = dec ? Number(dec) : hex ? parseInt(hex, 16) : null;
			if (code !== null) return code <= 0x10ffff ? String.fromCodePoint(code) : all;
			return entities[name!.toLowerCase()] ?? all;
		}
	);
}

/** Whether a text holds a placeholder, directly or through escapes, percent-encoding or entities. */
export function holdsMarker(text: string): boolean {
	let current = text;
	for (let round = 0; round < 16; round++) {
		if (markerPattern.test(current)) return true;
		let next = current.replace(/\\u([0-9a-f]{4})/gi, (_m, hex: string) =>
			String.fromCharCode(parseInt(hex, 16))
		);
		const percent = decodePercentRuns(next);
		if (percent.marker) return true;
		next = decodeEntities(percent.text);
		if (next === current) return false;
		current = next;
	}
	return markerPattern.test(current);
}

function valueHoldsMarker(value: unknown): boolean {
	if (typeof value === 'string') return holdsMarker(value);
	if (Array.isArray(value)) return value.some(valueHoldsMarker);
	if (value && typeof value === 'object') return Object.values(value).some(valueHoldsMarker);
	return false;
}

/**
 * The block's text without the space holders of space-only code spans: the editor's own
 * characters there, which the save writes from the span's attributes and never reads.
 */
function markerText(block: PmNode): string {
	let text = '';
	block.descendants((node) => {
		if (node.isText) {
			const spaceOnly = node.marks.some((m) => m.type.name === 'code' && m.attrs.spaceOnly);
			text += spaceOnly ? node.text!.replace(/\uE000/g, '') : node.text!;
		} else if (node.isLeaf) text += node.type.spec.leafText?.(node) ?? '';
		return true;
	});
	return text;
}

/** Whether a block holds a placeholder in its text, any attribute, or a data block's data. */
export function blockHoldsMarker(block: PmNode): boolean {
	if (
		holdsMarker(block.isTextblock || block.childCount > 0 ? markerText(block) : block.textContent)
	)
		return true;
	let found = false;
	block.descendants((node) => {
		if (found) return false;
		if (valueHoldsMarker(node.attrs) || node.marks.some((m) => valueHoldsMarker(m.attrs)))
			found = true;
		if (node.type.name === 'dataBlock') {
			try {
				if (valueHoldsMarker(yaml.load(node.attrs.config ?? ''))) found = true;
			} catch {
				found = true;
			}
		}
		return !found;
	});
	if (found) return true;
	if (valueHoldsMarker(block.attrs)) return true;
	if (block.type.name === 'dataBlock') {
		try {
			return valueHoldsMarker(yaml.load(block.attrs.config ?? ''));
		} catch {
			return true;
		}
	}
	return false;
}
