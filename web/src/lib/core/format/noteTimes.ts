/**
 * The two other ways the cloud pages write a note's time: the editor's stamp and a folder card's
 * "Last edited". Both take the current time so that tests can fix the clock.
 */

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

const present = (ms: number | null | undefined): ms is number =>
	typeof ms === 'number' && Number.isFinite(ms);

const ago = (n: number, unit: string) => `${n} ${unit}${n === 1 ? '' : 's'} ago`;

const timeOfDay = (at: Date) =>
	at.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });

/** "3:07 PM" today, else "Mar 19, 3:07 PM" (with the year when it is not this year). */
export function formatTimestamp(ms: number | null | undefined, now: number = Date.now()): string {
	if (!present(ms)) return '';
	const at = new Date(ms);
	const today = new Date(now);
	if (at.toDateString() === today.toDateString()) return timeOfDay(at);
	const date = at.toLocaleDateString('en-US', {
		month: 'short',
		day: 'numeric',
		...(at.getFullYear() === today.getFullYear() ? {} : { year: 'numeric' })
	});
	return `${date}, ${timeOfDay(at)}`;
}

/** Relative within a week ("Just now", "5 minutes ago", "2 days ago"), the local date after. */
export function formatLastEdited(ms: number | null | undefined, now: number = Date.now()): string {
	if (!present(ms)) return '';
	const age = now - ms;
	if (age > 7 * DAY) return new Date(ms).toLocaleDateString();
	if (age >= DAY) return ago(Math.floor(age / DAY), 'day');
	if (age >= HOUR) return ago(Math.floor(age / HOUR), 'hour');
	if (age >= MINUTE) return ago(Math.floor(age / MINUTE), 'minute');
	return 'Just now';
}

/** An ISO time as milliseconds; none or an unreadable text is no time. */
export function isoToMs(iso: string | null | undefined): number | null {
	if (!iso) return null;
	const ms = Date.parse(iso);
	return Number.isNaN(ms) ? null : ms;
}
