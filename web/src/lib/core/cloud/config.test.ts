import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
	CLOUD_BASE_OVERRIDE_KEY,
	cloudBaseUrl,
	parseClientConfig,
	resolveCloudConfig,
	type CloudConfig
} from './config';

const page = (webdriver: boolean) =>
	({ navigator: { webdriver }, localStorage }) as unknown as Window;

const served: CloudConfig = {
	apiBaseUrl: 'http://127.0.0.1:8787',
	projectUrl: 'http://127.0.0.1:8787',
	siteUrl: 'http://127.0.0.1:8787/',
	publishableKey: 'key'
};

function serving(body: unknown, status = 200) {
	return vi.fn(async () => new Response(JSON.stringify(body), { status }));
}

describe('where the cloud service is', () => {
	beforeEach(() => localStorage.clear());
	afterEach(() => {
		delete (globalThis as { __TEVRA_CLOUD_URL__?: string }).__TEVRA_CLOUD_URL__;
	});

	it('under automation is only a loopback address the test named, else nothing', () => {
		expect(cloudBaseUrl(page(true))).toBeNull();
		localStorage.setItem(CLOUD_BASE_OVERRIDE_KEY, 'https://example.com');
		expect(cloudBaseUrl(page(true))).toBeNull();
		localStorage.setItem(CLOUD_BASE_OVERRIDE_KEY, 'http://127.0.0.1:4100/');
		expect(cloudBaseUrl(page(true))).toBe('http://127.0.0.1:4100');
		// Outside automation the stored address means nothing.
		expect(cloudBaseUrl(page(false))).toBe('https://cloud.tevra.app');
	});

	it("takes the host's run-time address over the build's, unless it could carry a token in the clear", () => {
		const scope = globalThis as { __TEVRA_CLOUD_URL__?: string };
		scope.__TEVRA_CLOUD_URL__ = 'http://127.0.0.1:8787/';
		expect(cloudBaseUrl(page(false))).toBe('http://127.0.0.1:8787');
		scope.__TEVRA_CLOUD_URL__ = 'http://cloud.example.com';
		expect(cloudBaseUrl(page(false))).toBe('https://cloud.tevra.app');
	});

	it('asks a run-time service for the rest of its configuration', async () => {
		localStorage.setItem(CLOUD_BASE_OVERRIDE_KEY, 'http://127.0.0.1:8787');
		const fetch = serving(served);
		const config = await resolveCloudConfig({ window: page(true), fetch });
		expect(fetch).toHaveBeenCalledWith(
			'http://127.0.0.1:8787/api/client-config',
			expect.anything()
		);
		expect(config).toEqual({ ...served, siteUrl: 'http://127.0.0.1:8787' });
	});

	it('uses the build constants when the build carries a key, and asks nobody', async () => {
		const fetch = serving(served);
		const config = await resolveCloudConfig({
			window: page(false),
			fetch,
			build: {
				VITE_TEVRA_PUBLISHABLE_KEY: 'built',
				VITE_TEVRA_PROJECT_URL: 'https://auth.example.com/'
			}
		});
		expect(fetch).not.toHaveBeenCalled();
		expect(config).toEqual({
			apiBaseUrl: 'https://cloud.tevra.app',
			projectUrl: 'https://auth.example.com',
			siteUrl: 'https://tevra.app',
			publishableKey: 'built'
		});
	});

	it.each<[string, typeof fetch]>([
		['a refusal', serving({}, 500)],
		['an unreachable service', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch')))],
		['a plain-http project elsewhere', serving({ ...served, projectUrl: 'http://evil.example' })],
		['a missing key', serving({ ...served, publishableKey: '' })]
	])('has no configuration after %s', async (_, fetch) => {
		localStorage.setItem(CLOUD_BASE_OVERRIDE_KEY, 'http://127.0.0.1:8787');
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		expect(await resolveCloudConfig({ window: page(true), fetch })).toBeNull();
	});

	it('accepts only service addresses in a configuration', () => {
		expect(parseClientConfig({ ...served, siteUrl: 'javascript:alert(1)' })).toBeNull();
		expect(parseClientConfig({ ...served, apiBaseUrl: 'https://user:pw@a.example' })).toBeNull();
		expect(parseClientConfig(null)).toBeNull();
	});
});
