/**
 * What a link in a note or page leads to, and opening the ones that leave the page. Only web,
 * mail and telephone addresses ever reach the system's opener.
 */
import { isDesktopApp } from '$lib/platform/bridge';
import { toastStore } from './toastStore';

export type LinkKind = 'note-link' | 'blocked' | 'open-external' | 'maybe-internal';

export type LinkTarget =
	| { kind: 'note-link'; noteId: string | null }
	| { kind: 'blocked' | 'open-external' | 'maybe-internal'; href: string };

export const OPEN_LINK_FAILED_MESSAGE = 'Failed to open the link. Please try again.';

/** Strips control characters and blanks at both ends, and tabs and line breaks anywhere. */
export function cleanLinkText(href: string): string {
	// eslint-disable-next-line no-control-regex
	return href.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '').replace(/[\t\n\r]/g, '');
}

/** Browsers read "http:\\host" and "\\\\host" as web addresses: spell them the usual way. */
function canonicalSlashes(text: string): string {
	return text.replace(/^(https?):[\\/]*/i, '$1://').replace(/^[\\/]{2,}/, '//');
}

function isWebUrl(cleaned: string): boolean {
	return /^(https?:\/\/|\/\/)/i.test(canonicalSlashes(cleaned));
}

/** The address handed to the system browser: explicit scheme, lower-cased, usual slashes. */
export function normalizeExternalUrl(href: string): string {
	const text = canonicalSlashes(cleanLinkText(href));
	const withScheme = text.startsWith('//') ? `https:${text}` : text;
	return withScheme.replace(/^[a-z][a-z0-9+.-]*:/i, (scheme) => scheme.toLowerCase());
}

export function classifyLink(href: string): LinkTarget {
	const cleaned = cleanLinkText(href);
	if (/^note:\/\//i.test(cleaned)) {
		const noteId = cleaned.slice('note://'.length).trim();
		return { kind: 'note-link', noteId: noteId === '' ? null : noteId };
	}
	if (/^(file|ftp|javascript|data):/i.test(cleaned)) return { kind: 'blocked', href: cleaned };
	if (isWebUrl(cleaned) || /^(mailto|tel):/i.test(cleaned)) {
		return { kind: 'open-external', href: cleaned };
	}
	return { kind: 'maybe-internal', href: cleaned };
}

export function isRelativeLink(href: string): boolean {
	if (href === '') return false;
	if (/^(https?:\/\/|mailto:|tel:|ftp:\/\/|file:\/\/|note:\/\/)/i.test(href)) return false;
	return !href.startsWith('#') && !href.startsWith('javascript:');
}

let openerModule: Promise<typeof import('$lib/platform/bridge/opener')> | null = null;

/** Opens the address in the system browser through the desktop opener, loaded on first use. */
export async function openInSystemBrowser(url: string): Promise<void> {
	openerModule ??= import('$lib/platform/bridge/opener');
	const opener = await openerModule;
	await opener.openUrl(url);
}

function reportOpenFailure(error: unknown): void {
	console.error('[links] opening a link failed:', error);
	toastStore.error(OPEN_LINK_FAILED_MESSAGE);
}

/**
 * Opens a link that leaves the page: in the system browser in the desktop app, in a new tab on
 * the web. Anything that is not a web, mail or telephone address is refused with the failure
 * toast, whatever the caller believed it to be.
 */
export async function openExternalLink(href: string): Promise<void> {
	const target = classifyLink(href);
	if (target.kind !== 'open-external') {
		reportOpenFailure(new Error(`not an external link: ${target.kind}`));
		return;
	}
	try {
		if (isDesktopApp()) {
			await openInSystemBrowser(normalizeExternalUrl(target.href));
		} else {
			window.open(target.href, '_blank', 'noopener,noreferrer');
		}
	} catch (error) {
		reportOpenFailure(error);
	}
}

/**
 * In the desktop app the address goes to the system browser (answers true); on the web the page
 * itself navigates there (answers false).
 */
export function openUrl(url: string): boolean {
	if (isDesktopApp()) {
		openInSystemBrowser(url).catch((error) => console.error('[links] openUrl failed:', error));
		return true;
	}
	window.location.href = url;
	return false;
}
