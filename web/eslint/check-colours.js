/**
 * Lints every stylesheet, component and script module of the page for colour literals (see colours.js); run by
 * `npm run lint`. Prints each finding as file:line and fails when there is one.
 */
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { colourLiterals } from './colours.js';

const page = fileURLToPath(new URL('..', import.meta.url));

function* files(dir) {
	for (const entry of readdirSync(dir, { withFileTypes: true })) {
		const path = join(dir, entry.name);
		if (entry.isDirectory()) yield* files(path);
		else if (/\.(svelte|css|ts|js)$/.test(entry.name)) yield path;
	}
}

let count = 0;
for (const file of files(join(page, 'src'))) {
	const name = relative(page, file).split('\\').join('/');
	for (const { line, message } of colourLiterals(name, readFileSync(file, 'utf8'))) {
		console.error(`${name}:${line}: ${message}`);
		count++;
	}
}
if (count > 0) {
	console.error(`\n${count} colour literal${count === 1 ? '' : 's'} outside the theme files`);
	process.exit(1);
}
