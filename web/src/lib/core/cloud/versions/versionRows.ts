/** How a cloud note's versions are listed: newest first, numbered from 1, a short preview. */
import type { Version } from '../api/endpoints';

export const PREVIEW_LENGTH = 150;

/** The service counts from 0; people count from 1. */
export function versionNumber(version: Pick<Version, 'version_number'>): number {
	return version.version_number + 1;
}

export function versionPreview(content: unknown): string {
	const text = typeof content === 'string' ? content : '';
	return text.length > PREVIEW_LENGTH ? `${text.slice(0, PREVIEW_LENGTH)}...` : text;
}

const timeFormat = new Intl.DateTimeFormat('en-US', {
	month: 'short',
	day: 'numeric',
	year: 'numeric',
	hour: '2-digit',
	minute: '2-digit'
});

export function versionTime(iso: unknown): string {
	const time = typeof iso === 'string' ? Date.parse(iso) : NaN;
	return Number.isNaN(time) ? '' : timeFormat.format(time);
}

export function newestFirst(versions: readonly Version[]): Version[] {
	return [...versions].sort((a, b) => b.version_number - a.version_number);
}
