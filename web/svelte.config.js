import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { readFileSync } from 'node:fs';

// The program's one version source; package.json's copy is only checked against it.
const version = readFileSync(new URL('../VERSION', import.meta.url), 'utf8').trim();

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// The native build embeds whatever lands here, so pages and assets share one folder and
		// every unknown path falls back to the single-page shell.
		adapter: adapter({
			pages: '../build-desktop',
			assets: '../build-desktop',
			fallback: 'index.html',
			strict: true
		}),
		// A fixed version name keeps two builds of the same sources byte-identical (the default
		// is the build time), which keeps the embedded script hashes stable too.
		version: { name: version }
	}
};

export default config;
