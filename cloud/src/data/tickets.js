// Stream tickets: the page trades its bearer token for a ticket, which alone goes into the
// stream's URL. A ticket works once, within 60 s.
import { hashToken, newSecretToken } from '../auth/secretTokens.js';

export const TICKET_LIFETIME_MS = 60 * 1000;

export function createTickets({ db, clock }) {
	return {
		issue(userId) {
			const ticket = newSecretToken(24);
			db.prepare('INSERT INTO tickets (ticket_hash, user_id, expires_at) VALUES (?, ?, ?)').run(
				hashToken(ticket),
				userId,
				clock() + TICKET_LIFETIME_MS
			);
			db.prepare('DELETE FROM tickets WHERE expires_at < ?').run(clock() - TICKET_LIFETIME_MS);
			return ticket;
		},
		/** The user id the ticket was made for, or null when it is unknown, used or expired. */
		redeem(ticket) {
			if (typeof ticket !== 'string' || ticket === '') return null;
			const hash = hashToken(ticket);
			const row = db.prepare('SELECT * FROM tickets WHERE ticket_hash = ?').get(hash);
			if (!row || row.used_at !== null || row.expires_at <= clock()) return null;
			const taken = db
				.prepare('UPDATE tickets SET used_at = ? WHERE ticket_hash = ? AND used_at IS NULL')
				.run(clock(), hash);
			return taken.changes === 1 ? row.user_id : null;
		}
	};
}
