/**
 * The waiting list for shared vault sync: one address, sent once, with a hidden field that only
 * robots fill in. Every outcome is a value; nothing thrown reaches the form.
 */
export const EMPTY_ADDRESS = 'Enter an email address so we can tell you when sync ships.';

export interface WaitlistRequest {
	email: string;
	source: 'desktop-sync-tab';
	website: string;
	form_loaded: number;
}

export type WaitlistOutcome = { ok: true } | { ok: false; message: string };

export interface WaitlistDeps {
	apiBaseUrl: () => Promise<string | null>;
	token: () => string | null;
	fetch: typeof fetch;
}

export async function joinWaitlist(
	request: WaitlistRequest,
	deps: WaitlistDeps
): Promise<WaitlistOutcome> {
	try {
		const base = await deps.apiBaseUrl();
		if (!base) return { ok: false, message: 'The cloud service is not configured.' };
		const headers: Record<string, string> = { 'Content-Type': 'application/json' };
		const token = deps.token();
		if (token) headers.Authorization = `Bearer ${token}`;
		const response = await deps.fetch(`${base}/api/waitlist`, {
			method: 'POST',
			headers,
			body: JSON.stringify(request)
		});
		if (response.ok) return { ok: true };
		let message: unknown = null;
		try {
			message = ((await response.json()) as { message?: unknown })?.message;
		} catch {
			// not JSON: the status speaks instead
		}
		return {
			ok: false,
			message:
				typeof message === 'string' && message ? message : `The server answered ${response.status}.`
		};
	} catch (error) {
		return { ok: false, message: error instanceof Error ? error.message : String(error) };
	}
}
