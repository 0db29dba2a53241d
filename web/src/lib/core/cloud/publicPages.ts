/**
 * Which pages are public: readable by anyone, with no dependence on a session. Built from the
 * route ids so that a new public route is one line here.
 */
import { storageKeys } from '$lib/core/stores/storage';
import { GUIDE_SLUGS } from './guides';

export const PUBLIC_ROUTE_IDS: readonly string[] = [
	'/next',
	'/next/docs/[[slug]]',
	'/[guide=guide]',
	'/contact',
	'/download',
	'/privacy',
	'/terms',
	'/s/[id]',
	'/api',
	'/mcp'
];

const MATCHER_VALUES: Record<string, readonly string[]> = { guide: GUIDE_SLUGS };

function escapeRegExp(text: string): string {
	return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function segmentPattern(segment: string): string {
	const optional = /^\[\[[^\]]+\]\]$/.exec(segment);
	if (optional) return '(?:/[^/]+)?';
	const matched = /^\[([^\]=]+)=([^\]]+)\]$/.exec(segment);
	if (matched) {
		const values = MATCHER_VALUES[matched[2] ?? ''];
		// An unknown matcher accepts nothing.
		if (!values || values.length === 0) return '(?!)';
		return `/(?:${values.map(escapeRegExp).join('|')})`;
	}
	if (/^\[.+\]$/.test(segment)) return '/[^/]+';
	return `/${escapeRegExp(segment)}`;
}

/** The pattern of one route id: groups dropped, anchored, one optional trailing "/". */
export function routePattern(routeId: string): RegExp {
	const segments = routeId
		.split('/')
		.slice(1)
		.filter((segment) => segment !== '' && !segment.startsWith('('));
	return new RegExp(`^${segments.map(segmentPattern).join('')}/?$`);
}

const PUBLIC_PATTERNS = PUBLIC_ROUTE_IDS.map(routePattern);

/** Decodes escapes but keeps "%25" as written, so "/s/a%25b" is matched as it stands. */
function decodeKeepingPercent(pathname: string): string {
	return pathname
		.split('%25')
		.map((piece) => decodeURIComponent(piece))
		.join('%25');
}

export function isPublicPage(pathname: string): boolean {
	let decoded: string;
	try {
		decoded = decodeKeepingPercent(pathname);
	} catch {
		return false;
	}
	return PUBLIC_PATTERNS.some((pattern) => pattern.test(decoded));
}

const STORED_SESSION_KEY = /^sb-.*-auth-token$/;

/** Whether local storage holds the cloud client's stored session. */
export function hasStoredSession(): boolean {
	return storageKeys('local').some((key) => STORED_SESSION_KEY.test(key));
}
