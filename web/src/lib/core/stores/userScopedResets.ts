/**
 * State that belongs to the signed-in user registers how to forget itself; when the user goes
 * away, the session runs every reset in registration order.
 */

export type UserScopedReset = () => void | Promise<void>;

const resets: UserScopedReset[] = [];

export function registerUserScopedReset(reset: UserScopedReset): void {
	resets.push(reset);
}

/** Awaits each reset in turn; one that fails is logged and the rest still run. */
export async function runUserScopedResets(): Promise<void> {
	for (const reset of [...resets]) {
		try {
			await reset();
		} catch (error) {
			console.error('[stores] user-scoped reset failed:', error);
		}
	}
}
