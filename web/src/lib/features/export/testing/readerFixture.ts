/**
 * A note holding every construct the document exporters draw, the services that feed it real
 * fonts and pictures in tests, and the real readers that check what they wrote.
 */
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createRequire } from 'node:module';
import { crc32, deflateSync } from 'node:zlib';
import type { ExportImage, ExportImageServices } from '../exportImages';

/** A solid RGB picture as PNG bytes (no alpha, so a reader lists exactly one image for it). */
export function solidPng(width: number, height: number, rgb: [number, number, number]): Uint8Array {
	const chunk = (type: string, data: Buffer) => {
		const head = Buffer.alloc(8);
		head.writeUInt32BE(data.length, 0);
		head.write(type, 4, 'latin1');
		const crc = Buffer.alloc(4);
		crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
		return Buffer.concat([head, data, crc]);
	};
	const header = Buffer.alloc(13);
	header.writeUInt32BE(width, 0);
	header.writeUInt32BE(height, 4);
	header.set([8, 2, 0, 0, 0], 8);
	const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(width).fill(rgb).flat())]);
	const raw = Buffer.concat(Array(height).fill(row));
	return new Uint8Array(
		Buffer.concat([
			Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
			chunk('IHDR', header),
			chunk('IDAT', deflateSync(raw)),
			chunk('IEND', Buffer.alloc(0))
		])
	);
}

const require = createRequire(import.meta.url);
const FONT_FILES: Record<string, string> = {
	'/fonts/Roboto-Regular.ttf': '@expo-google-fonts/roboto/400Regular/Roboto_400Regular.ttf',
	'/fonts/Roboto-Bold.ttf': '@expo-google-fonts/roboto/700Bold/Roboto_700Bold.ttf',
	'/fonts/Roboto-Italic.ttf':
		'@expo-google-fonts/roboto/400Regular_Italic/Roboto_400Regular_Italic.ttf',
	'/fonts/RobotoMono-Regular.ttf':
		'@expo-google-fonts/roboto-mono/400Regular/RobotoMono_400Regular.ttf'
};

/** The embedded faces read from the font packages, as the page serves them. */
export async function packageFont(path: string): Promise<ArrayBuffer> {
	const file = FONT_FILES[path];
	if (!file) throw new Error(`HTTP 404`);
	const packageDir = dirname(
		require.resolve(file.split('/').slice(0, 2).join('/') + '/package.json')
	);
	const bytes = readFileSync(join(packageDir, file.split('/').slice(2).join('/')));
	return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
}

const PICTURE = solidPng(120, 80, [38, 166, 166]);
const DIAGRAM = solidPng(200, 100, [240, 240, 240]);

/** The note's folder holds "pictures/harbour.png"; nothing else resolves. */
export const fixtureImages: ExportImageServices = {
	resolve: async (src) => (src === 'pictures/harbour.png' ? 'fixture:harbour' : null),
	fetch: async (url) =>
		url === 'fixture:harbour'
			? new Response(PICTURE as BodyInit, { headers: { 'content-type': 'image/png' } })
			: new Response(null, { status: 404 }),
	rasterise: async () => null
};

export const fixtureDiagram = async (): Promise<ExportImage> => ({
	bytes: DIAGRAM,
	type: 'png',
	width: 100,
	height: 50,
	pixelRatio: 2
});

const longRow = Array.from({ length: 1500 }, (_, i) => `w${i}`).join(' ') + ' lastword';
const longCode = Array.from({ length: 90 }, (_, i) => `print("row ${i}")`).join('\n');
const longQuote = Array.from(
	{ length: 14 },
	(_, i) => `> Quoted paragraph ${i} ${'lorem ipsum '.repeat(12)}`
).join('\n>\n');

export const READER_FIXTURE = `---
tags: [fixture]
---
# Heading One

## Heading Two

### Heading Three

#### Heading Four

##### Heading Five

###### Heading Six

A paragraph with **bold**, *italic*, ~~struck~~, \`inline code\`, math $e^{i\\pi}$ and a [link](https://example.com) and a footnote[^1] and another[^word].

- Bullet alpha
  - Nested beta
    - Deeper gamma
- [x] Task done
- [ ] Task open

0. Zeroth item
1. First item

| Name | Description |
|:-----|------------:|
| Apple | Banana |
| Tall | ${longRow} |

\`\`\`python
${longCode}
\`\`\`

${longQuote}

$$
\\int_0^1 x^2 \\, dx
$$

![Harbour view](pictures/harbour.png)

![Lost picture](pictures/missing.png)

\`\`\`mermaid
graph TD
  A[Start] --> B[End]
\`\`\`

Last paragraph.

[^1]: https://example.com/source

[^word]: A footnote written as a sentence.
`;

/** Texts every document of the fixture shows. */
export const FIXTURE_TEXTS = [
	'Heading One',
	'Heading Two',
	'Heading Three',
	'Heading Four',
	'Heading Five',
	'Heading Six',
	'Bullet alpha',
	'Nested beta',
	'Deeper gamma',
	'Task done',
	'Task open',
	'Zeroth item',
	'First item',
	'Apple',
	'Banana',
	'Tall',
	'lastword',
	'row 89',
	'Quoted paragraph 13',
	'[image: Lost picture]',
	'Last paragraph',
	'https://example.com/source',
	'A footnote written as a sentence.'
];

export function scratchFile(name: string, bytes: Uint8Array): string {
	const path = join(mkdtempSync(join(tmpdir(), 'tevra-export-')), name);
	writeFileSync(path, bytes);
	return path;
}

export function run(command: string, args: string[]): string {
	return execFileSync(command, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
}
