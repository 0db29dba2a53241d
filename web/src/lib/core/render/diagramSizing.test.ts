import { describe, expect, it } from 'vitest';
import { diagramWidth, fitDiagramWidth, lightboxScale, scaleDiagram } from './diagramSizing';
import { readableLabelColor, parseColor } from './contrast';
import { getFontSize, fontSizeKey } from './preferences';

describe('diagram sizes', () => {
	it.each([
		[{ naturalWidth: 400, columnWidth: 700, paneWidth: 900 }, 520],
		[{ naturalWidth: 1000, columnWidth: 700, paneWidth: 2000 }, 875],
		[{ naturalWidth: 1000, columnWidth: 700, paneWidth: 800 }, 768],
		[{ naturalWidth: 1000, columnWidth: 700, paneWidth: 20 }, 875],
		[{ naturalWidth: 1000, columnWidth: 0, paneWidth: 800 }, 1300]
	])('diagramWidth(%o) = %d', (input, width) => {
		expect(diagramWidth(input)).toBeCloseTo(width);
	});

	it.each([
		[{ naturalWidth: 100, naturalHeight: 100, viewportWidth: 1000, viewportHeight: 800 }, 1.4],
		[{ naturalWidth: 2000, naturalHeight: 500, viewportWidth: 1000, viewportHeight: 800 }, 0.45],
		[{ naturalWidth: 0, naturalHeight: 500, viewportWidth: 1000, viewportHeight: 800 }, 1]
	])('lightboxScale(%o) = %d', (input, scale) => {
		expect(lightboxScale(input)).toBeCloseTo(scale);
	});

	it('lets a wide diagram overhang its column evenly, and a narrow one not at all', () => {
		const parent = document.createElement('div');
		const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
		svg.style.maxWidth = '1000px';
		parent.appendChild(svg);
		fitDiagramWidth(svg, { columnWidth: 700, paneWidth: 2000 });
		expect(svg.style.maxWidth).toBe('875px');
		expect(parent.style.width).toBe('875px');
		expect(parent.style.marginLeft).toBe('-87.5px');
		fitDiagramWidth(svg, { columnWidth: 2000, paneWidth: 3000 });
		expect(svg.style.maxWidth).toBe('1300px');
		expect(parent.style.marginLeft).toBe('');
	});

	it('scales an export drawing from its natural width', () => {
		const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
		svg.style.maxWidth = '160px';
		scaleDiagram(svg);
		expect([svg.style.maxWidth, svg.style.minWidth, svg.style.width]).toEqual([
			'208px',
			'140px',
			'100%'
		]);
	});
});

describe('label contrast', () => {
	it.each([
		['#282728', '#faf9f5', null],
		['#282728', '#1a1a1a', '#ede0ce'],
		['#ede0ce', '#ffffff', '#282728'],
		['#282728', '#777777', '#000000']
	])('text %s on %s -> %s', (text, fill, expected) => {
		expect(readableLabelColor(parseColor(text)!, parseColor(fill)!)).toBe(expected);
	});
});

describe('display preferences', () => {
	it.each([
		['9', 19],
		['29', 19],
		['abc', 19],
		['10', 10],
		['28', 28]
	])('a stored font size of %s reads as %d', (stored, size) => {
		localStorage.setItem(fontSizeKey, stored);
		expect(getFontSize()).toBe(size);
		localStorage.removeItem(fontSizeKey);
	});
});
