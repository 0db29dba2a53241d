// Accounts of the sign-in service and the user record its client library reads.
import crypto from 'node:crypto';

export function createUsers({ db, clock }) {
	const iso = () => new Date(clock()).toISOString();
	const byEmail = db.prepare('SELECT * FROM users WHERE email = ?');
	const byId = db.prepare('SELECT * FROM users WHERE id = ?');
	const insert = db.prepare(`INSERT INTO users
		(id, email, password_hash, provider, user_metadata, email_confirmed_at, confirmation_sent_at,
		 created_at, updated_at)
		VALUES (@id, @email, @password_hash, @provider, @user_metadata, @email_confirmed_at,
		 @confirmation_sent_at, @created_at, @updated_at)`);

	function create({ email, passwordHash = null, provider = 'email', metadata = {}, confirmed }) {
		const now = iso();
		const row = {
			id: crypto.randomUUID(),
			email: normaliseEmail(email),
			password_hash: passwordHash,
			provider,
			user_metadata: JSON.stringify(metadata),
			email_confirmed_at: confirmed ? now : null,
			confirmation_sent_at: confirmed ? null : now,
			created_at: now,
			updated_at: now
		};
		insert.run(row);
		return byId.get(row.id);
	}

	function update(id, fields) {
		const names = Object.keys(fields);
		if (names.length > 0) {
			const sets = names.map((name) => `${name} = @${name}`).join(', ');
			db.prepare(`UPDATE users SET ${sets}, updated_at = @updated_at WHERE id = @id`).run({
				...fields,
				updated_at: iso(),
				id
			});
		}
		return byId.get(id);
	}

	return {
		findByEmail: (email) => byEmail.get(normaliseEmail(email)),
		findById: (id) => byId.get(id),
		create,
		update,
		confirm: (id) => update(id, { email_confirmed_at: iso() }),
		touchSignIn: (id) => update(id, { last_sign_in_at: iso() })
	};
}

export function normaliseEmail(email) {
	return String(email ?? '')
		.trim()
		.toLowerCase();
}

export function isEmail(email) {
	return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(normaliseEmail(email)) && String(email).length <= 254;
}

/** The user as the sign-in service answers it (GET /user, sessions, sign-up). */
export function publicUser(row) {
	const providers = [row.provider];
	return {
		id: row.id,
		aud: 'authenticated',
		role: 'authenticated',
		email: row.email,
		email_confirmed_at: row.email_confirmed_at ?? undefined,
		phone: '',
		confirmation_sent_at: row.confirmation_sent_at ?? undefined,
		recovery_sent_at: row.recovery_sent_at ?? undefined,
		confirmed_at: row.email_confirmed_at ?? undefined,
		last_sign_in_at: row.last_sign_in_at ?? undefined,
		app_metadata: { provider: row.provider, providers },
		user_metadata: JSON.parse(row.user_metadata),
		identities: [
			{
				identity_id: row.id,
				id: row.id,
				user_id: row.id,
				identity_data: { email: row.email, sub: row.id, email_verified: !!row.email_confirmed_at },
				provider: row.provider,
				created_at: row.created_at,
				updated_at: row.updated_at,
				email: row.email
			}
		],
		created_at: row.created_at,
		updated_at: row.updated_at,
		is_anonymous: false
	};
}
