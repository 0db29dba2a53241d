const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

const plural = (n: number, unit: string) => `${n} ${unit}${n === 1 ? '' : 's'} ago`;

/**
 * How long ago a time was, in the words of the page's lists: "just now", "5 min ago",
 * "2 hours ago", "yesterday", "3 days ago", "2 weeks ago", then the date ("Mar 4", with the year
 * when it is not this year). The empty text when there is no time.
 */
export function formatRelativeTime(
	time: number | null | undefined,
	now: number = Date.now()
): string {
	if (time === null || time === undefined || !Number.isFinite(time)) return '';
	const elapsed = now - time;
	if (elapsed < MINUTE) return 'just now';
	if (elapsed < HOUR) return `${Math.floor(elapsed / MINUTE)} min ago`;
	if (elapsed < DAY) return plural(Math.floor(elapsed / HOUR), 'hour');
	if (elapsed < 2 * DAY) return 'yesterday';
	const days = Math.floor(elapsed / DAY);
	if (days < 7) return `${days} days ago`;
	if (days < 30) return plural(Math.floor(days / 7), 'week');
	const date = new Date(time);
	const sameYear = date.getFullYear() === new Date(now).getFullYear();
	return date.toLocaleDateString('en-US', {
		month: 'short',
		day: 'numeric',
		...(sameYear ? {} : { year: 'numeric' })
	});
}
