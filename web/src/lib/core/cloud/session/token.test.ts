import { describe, expect, it, vi } from 'vitest';
import { bearerToken, isTokenValid, tokenSubject, waitForValidToken } from './token';

const b64url = (value: string) =>
	btoa(value).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
const token = (claims: unknown) => `h.${b64url(JSON.stringify(claims))}.s`;
const NOW = 1_700_000_000_000;

describe('token validity', () => {
	it.each<[string, string | null, boolean]>([
		['a token expiring in a minute is valid', token({ exp: NOW / 1000 + 60 }), true],
		['one within its last 30 s is not', token({ exp: NOW / 1000 + 29 }), false],
		['an expired one is not', token({ exp: NOW / 1000 - 1 }), false],
		['one whose exp is text is not', token({ exp: String(NOW / 1000 + 60) }), false],
		['one without exp is not', token({ sub: 'u' }), false],
		['two parts are not', `h.${b64url('{"exp":9999999999}')}`, false],
		['a middle part that is not JSON is not', 'h.bm90IGpzb24.s', false],
		['a JSON array is not', token([1]), false],
		['nothing is not', null, false]
	])('%s', (_, value, valid) => {
		expect(isTokenValid(value, NOW)).toBe(valid);
	});

	it('reads the subject of base64url text that standard base64 would refuse', () => {
		// "~~~" encodes to "fn5+" in base64, "fn5-" in base64url.
		expect(tokenSubject(token({ sub: '~~~' }))).toBe('~~~');
		expect(tokenSubject(token({ sub: 5 }))).toBeNull();
		expect(bearerToken('bEaReR abc')).toBe('abc');
	});

	it('waits for a valid token every 500 ms and gives up at its limit', async () => {
		let now = NOW;
		const sleep = vi.fn(async (ms: number) => void (now += ms));
		const tokens = [null, token({ exp: NOW / 1000 - 1 }), token({ exp: NOW / 1000 + 600 })];
		const readToken = vi.fn(async () => tokens.shift() ?? null);
		expect(await waitForValidToken(3000, { readToken, now: () => now, sleep })).toBe(true);
		expect(readToken).toHaveBeenCalledTimes(3);

		vi.spyOn(console, 'debug').mockImplementation(() => {});
		const never = vi.fn(async () => null);
		expect(await waitForValidToken(2000, { readToken: never, now: () => now, sleep })).toBe(false);
		expect(never).toHaveBeenCalledTimes(5);
	});
});
