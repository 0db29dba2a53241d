import { describe, expect, it } from 'vitest';
import { linksFollowFolder, rewriteAssetPaths } from './assetLinks';

const request = { dir: '/n', oldAssetsDir: '/n/Plan.assets', newAssetsDir: '/n/Road map.assets' };

describe('rewriting a note’s links into its renamed asset folder', () => {
	it.each([
		['a plain image', '![a](Plan.assets/a.png)\n', '![a](Road%20map.assets/a.png)\n'],
		[
			'a "./" link with a title',
			'[f](./Plan.assets/f.pdf "x")',
			'[f](./Road%20map.assets/f.pdf "x")'
		],
		[
			'an angle-bracketed destination',
			'![a](<Plan.assets/a b.png>)',
			'![a](<Road%20map.assets/a b.png>)'
		],
		['a percent-encoded name', '![a](Plan%2Eassets/a.png)', '![a](Road%20map.assets/a.png)'],
		[
			'an image inside a link',
			'[![a](Plan.assets/a.png)](https://x.org)',
			'[![a](Road%20map.assets/a.png)](https://x.org)'
		]
	])('%s', (_, text, expected) => {
		expect(rewriteAssetPaths(text, request)).toMatchObject({ kind: 'rewrite', content: expected });
	});

	it.each([
		['a URL that merely contains the name', '![a](https://x.org/Plan.assets/a.png)\n', 'none'],
		[
			'code spans and fences',
			'`![a](Plan.assets/a.png)`\n\n```\n![a](Plan.assets/a.png)\n```\n',
			'none'
		],
		[
			'an HTML image',
			'<img src="Plan.assets/a.png">\n\n![a](Plan.assets/a.png)\n',
			'html-reference'
		],
		['a reference definition', '![a][r]\n\n[r]: Plan.assets/a.png\n', 'unverified']
	])('leaves %s alone', (_, text, kind) => {
		expect(rewriteAssetPaths(text, request)).toEqual({ kind });
	});
});

describe('whether an asset folder follows its note', () => {
	const at = (dir: string) => ({ dir, assetsDir: `${dir}/Plan.assets` });
	it.each([
		['a link beside the note', '![a](Plan.assets/a.png)', '/n', '/n/sub', true],
		['a link climbing to a fixed place', '![a](../n/Plan.assets/a.png)', '/n', '/m', false],
		['no link into the folder', '![a](other/a.png)', '/n', '/n/sub', false]
	])('%s', (_, text, from, to, follows) => {
		expect(linksFollowFolder(text, at(from), at(to))).toBe(follows);
	});
});
