// Writes the fonts the page serves into static/fonts. Run before every build; the output is
// not committed.
// - The Roboto Mono faces the global stylesheet names: each face's WOFF2 file as the package
//   ships it, and a TrueType copy (unpacked from the package's WOFF file) as the fallback.
// - The four complete TrueType faces the document exporters embed (Roboto regular, bold and
//   italic, Roboto Mono regular), with their licence texts beside them. The complete Roboto
//   Mono regular face replaces the unpacked fallback of the same name: it covers more.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

const require = createRequire(import.meta.url);
const packageDir = dirname(require.resolve('@fontsource/roboto-mono/package.json'));
const robotoDir = dirname(require.resolve('@expo-google-fonts/roboto/package.json'));
const robotoMonoDir = dirname(require.resolve('@expo-google-fonts/roboto-mono/package.json'));
const outDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'static', 'fonts');

const FACES = [
	['Regular', '400-normal'],
	['Bold', '700-normal'],
	['Italic', '400-italic'],
	['BoldItalic', '700-italic']
];

/** A WOFF 1.0 file back to the sfnt (TrueType) font it wraps. */
export function woffToSfnt(woff) {
	if (woff.toString('latin1', 0, 4) !== 'wOFF') throw new Error('not a WOFF file');
	const flavor = woff.readUInt32BE(4);
	const numTables = woff.readUInt16BE(12);
	const tables = [];
	for (let i = 0; i < numTables; i++) {
		const entry = 44 + i * 20;
		const offset = woff.readUInt32BE(entry + 4);
		const compLength = woff.readUInt32BE(entry + 8);
		const origLength = woff.readUInt32BE(entry + 12);
		const packed = woff.subarray(offset, offset + compLength);
		tables.push({
			tag: woff.subarray(entry, entry + 4),
			checksum: woff.readUInt32BE(entry + 16),
			data: compLength < origLength ? inflateSync(packed) : packed
		});
	}
	const exponent = Math.floor(Math.log2(numTables));
	const searchRange = 2 ** exponent * 16;
	const header = Buffer.alloc(12 + numTables * 16);
	header.writeUInt32BE(flavor, 0);
	header.writeUInt16BE(numTables, 4);
	header.writeUInt16BE(searchRange, 6);
	header.writeUInt16BE(exponent, 8);
	header.writeUInt16BE(numTables * 16 - searchRange, 10);
	const parts = [header];
	let offset = header.length;
	tables.forEach((table, i) => {
		const record = 12 + i * 16;
		table.tag.copy(header, record);
		header.writeUInt32BE(table.checksum, record + 4);
		header.writeUInt32BE(offset, record + 8);
		header.writeUInt32BE(table.data.length, record + 12);
		const padded = Buffer.alloc((table.data.length + 3) & ~3);
		table.data.copy(padded);
		parts.push(padded);
		offset += padded.length;
	});
	return Buffer.concat(parts);
}

mkdirSync(outDir, { recursive: true });
for (const [name, face] of FACES) {
	const source = join(packageDir, 'files', `roboto-mono-latin-${face}`);
	writeFileSync(join(outDir, `RobotoMono-${name}.woff2`), readFileSync(`${source}.woff2`));
	writeFileSync(join(outDir, `RobotoMono-${name}.ttf`), woffToSfnt(readFileSync(`${source}.woff`)));
}

const EXPORT_FACES = [
	[robotoDir, '400Regular/Roboto_400Regular.ttf', 'Roboto-Regular.ttf'],
	[robotoDir, '700Bold/Roboto_700Bold.ttf', 'Roboto-Bold.ttf'],
	[robotoDir, '400Regular_Italic/Roboto_400Regular_Italic.ttf', 'Roboto-Italic.ttf'],
	[robotoMonoDir, '400Regular/RobotoMono_400Regular.ttf', 'RobotoMono-Regular.ttf']
];
for (const [dir, file, name] of EXPORT_FACES)
	writeFileSync(join(outDir, name), readFileSync(join(dir, file)));
writeFileSync(join(outDir, 'Roboto-LICENSE.txt'), readFileSync(join(robotoDir, 'LICENSE_FONT')));
writeFileSync(
	join(outDir, 'RobotoMono-LICENSE.txt'),
	readFileSync(join(robotoMonoDir, 'LICENSE_FONT'))
);
