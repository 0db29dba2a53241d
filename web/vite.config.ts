import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
	plugins: [tailwindcss(), sveltekit(), svelteTesting()],
	server: { port: 5173, strictPort: true },
	test: {
		environment: 'jsdom',
		// The editor's and the store's tests build whole documents in jsdom; on a busy two-core CI machine
		// they take several times as long as at a desk, so a fixed five seconds would fail them at random.
		testTimeout: 30_000,
		hookTimeout: 30_000,
		include: [
			'src/**/*.test.ts',
			'scripts/**/*.test.ts',
			'eslint/**/*.test.ts',
			'tests/**/*.test.ts'
		]
	}
});
