/**
 * The desktop half of a sign-in that finished in the system browser: the "tevra://auth/callback"
 * link carries the sign-in service's one-time code, which is exchanged here for a session. Each
 * link is handled once per page life: the same link may arrive both among the start's links and
 * as an event, and a code works only once, so a second exchange would only show a false failure.
 */
import { goto } from '$app/navigation';
import { reportInitFailure } from '$lib/core/errors/reportInitFailure';
import { toastStore } from '$lib/core/stores/toastStore';
import { auth } from '$lib/core/cloud/session/auth';
import {
	takeCloudReturn,
	takeEditReturn,
	takeSyncReturn
} from '$lib/core/cloud/session/returnMarkers';
import { getCurrentDeepLinks, onOpenUrl } from '$lib/platform/bridge/deep-link';
import { focusWindow, preloadWindowApi } from '$lib/platform/window';
import { editorTabs } from '$lib/features/tabs/editorTabs';
import { gotoCloudWorkspace } from './cloudWorkspace';

export const DEEP_LINK_URL_FAILURE = "Sign-in didn't finish \u2014 try again";
export const DEEP_LINK_RETURN_FAILURE =
	"You're signed in, but couldn't return to where you were \u2014 try again";

export interface DeepLinkDeps {
	exchangeCode(code: string): Promise<{ error: { message?: string } | null }>;
	focusWindow(): Promise<void>;
	openDocument(fileId: string): Promise<unknown>;
	navigate(path: string): Promise<unknown>;
	gotoCloudWorkspace(): Promise<boolean>;
	toastError(message: string): void;
	report(tag: string, error: unknown, message: string): void;
}

export function createDeepLinkHandler(deps: DeepLinkDeps) {
	const handled = new Set<string>();

	async function returnAfterSignIn(): Promise<void> {
		// All three are taken, whichever wins, so none lingers for a later sign-in; and at once,
		// before anything is awaited: the sign-in dialog left open completes when the new session
		// arrives and would consume the edit return itself.
		const edit = takeEditReturn();
		const sync = takeSyncReturn();
		const cloud = takeCloudReturn();
		await deps.focusWindow();
		if (edit) await deps.openDocument(decodeURIComponent(edit.slice('/edit/'.length)));
		else if (sync) await deps.navigate('/sync');
		else if (cloud) {
			if (!(await deps.gotoCloudWorkspace()))
				throw new Error('gotoCloudWorkspace: navigation refused');
		} else await deps.navigate('/');
	}

	async function handle(raw: string): Promise<void> {
		if (handled.has(raw)) return;
		handled.add(raw);
		let url: URL;
		try {
			url = new URL(raw);
		} catch {
			console.warn('[deep-link] Ignoring unparseable URL:', raw);
			return;
		}
		if (url.host !== 'auth' || !url.pathname.startsWith('/callback')) {
			console.warn('[deep-link] Ignoring unknown deep link:', url.host, url.pathname);
			return;
		}
		const error = url.searchParams.get('error');
		if (error) {
			deps.toastError(url.searchParams.get('error_description') || `Sign in failed: ${error}`);
			return;
		}
		const code = url.searchParams.get('code');
		if (!code) {
			deps.toastError('Sign in failed: no authorization code received');
			return;
		}
		let refusal: unknown = null;
		try {
			const { error: exchangeError } = await deps.exchangeCode(code);
			refusal = exchangeError;
		} catch (thrown) {
			refusal = thrown;
		}
		if (refusal) {
			const message = (refusal as { message?: string }).message || String(refusal);
			deps.report('deep-link-exchange', refusal, `Sign in failed: ${message}`);
			return;
		}
		try {
			await returnAfterSignIn();
		} catch (failure) {
			deps.report('deep-link-return', failure, DEEP_LINK_RETURN_FAILURE);
		}
	}

	/** Handles one link; a failure of the handler itself is reported, never thrown. */
	function receive(raw: string): void {
		handle(raw).catch((error) => deps.report('deep-link-url', error, DEEP_LINK_URL_FAILURE));
	}

	return { receive, handled: (raw: string) => handled.has(raw) };
}

const pageHandler = createDeepLinkHandler({
	exchangeCode: async (code) => {
		const client = await auth.client();
		if (!client) return { error: { message: 'cloud sign-in is not available' } };
		return client.exchangeCodeForSession(code);
	},
	focusWindow,
	openDocument: (fileId) => editorTabs.openDocument(fileId),
	// eslint-disable-next-line svelte/no-navigation-without-resolve -- fixed paths of this page
	navigate: (path) => goto(path),
	gotoCloudWorkspace,
	toastError: (message) => void toastStore.error(message),
	report: reportInitFailure
});

/**
 * Started once by the root layout in the desktop app: follows the links of later starts, then
 * handles the links this start came with. Resolves once both are under way.
 */
export async function initDeepLinks(
	handler: { receive(raw: string): void } = pageHandler
): Promise<void> {
	await preloadWindowApi();
	await onOpenUrl((urls) => {
		for (const url of urls ?? []) handler.receive(url);
	});
	const started = await getCurrentDeepLinks();
	for (const url of started ?? []) handler.receive(url);
}
