/** How the organisation screens write people and invitations. */

/**
 * Two letters for a person's badge: the first and last word's initials of a name of several
 * words, else the start of the name, else of the e-mail, else "??".
 */
export function initials(name?: string | null, email?: string | null): string {
	const words = (name ?? '').trim().split(/\s+/).filter(Boolean);
	if (words.length >= 2) return (words[0]![0]! + words[words.length - 1]![0]!).toUpperCase();
	if (words.length === 1) return [...words[0]!].slice(0, 2).join('').toUpperCase();
	const address = (email ?? '').trim();
	if (address) return [...address].slice(0, 2).join('').toUpperCase();
	return '??';
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** How long ago an invite was made, in whole units rounded down. */
export function inviteAge(createdAt: string, now: number): string {
	const elapsed = Math.max(0, now - Date.parse(createdAt));
	if (elapsed < MINUTE) return 'just now';
	if (elapsed < HOUR) return `${Math.floor(elapsed / MINUTE)}m ago`;
	if (elapsed < DAY) return `${Math.floor(elapsed / HOUR)}h ago`;
	return `${Math.floor(elapsed / DAY)}d ago`;
}

/**
 * When an invite stops working, in days rounded up. Any time already past reads "expired": a
 * link that stopped working hours ago must not read "expires today".
 */
export function inviteExpiry(expiresAt: string, now: number): string {
	const left = Date.parse(expiresAt) - now;
	if (!(left > 0)) return 'expired';
	const days = Math.ceil(left / DAY);
	if (days === 0) return 'expires today';
	if (days === 1) return 'expires tomorrow';
	return `expires in ${days} days`;
}

/** The reusable link an invited person opens; it always points at the public web site. */
export function inviteLink(siteUrl: string, token: string): string {
	return `${siteUrl.replace(/\/+$/, '')}/invite/${encodeURIComponent(token)}`;
}

export const NAME_LIMIT = 100;

/** The check of an organisation's or a team's name before it is sent; null when it is fine. */
export function organizationNameProblem(
	name: string,
	what: 'Organization' | 'Team' = 'Organization'
): string | null {
	const trimmed = name.trim();
	if (!trimmed) return `${what} name is required`;
	if (trimmed.length > NAME_LIMIT) return `${what} name must be 100 characters or less`;
	return null;
}
