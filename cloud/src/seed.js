// The demo account: something to sign in to and look at on a fresh data folder.
import { hashPassword } from './auth/passwords.js';

export const DEMO_EMAIL = 'demo@tevra.test';
export const DEMO_PASSWORD = 'tevra-demo';

const NOTES = [
	{
		folder: null,
		title: 'Welcome to Tevra cloud',
		content: '# Welcome\n\nThis note lives in the local stand-in of the cloud service.\n'
	},
	{ folder: 'Projects', title: 'Ideas', content: '- a list\n- of ideas\n' },
	{ folder: 'Projects', title: 'Meeting notes', content: '## Monday\n\nNothing decided yet.\n' }
];

export async function seedDemo(svc) {
	if (svc.users.findByEmail(DEMO_EMAIL)) return;
	const user = svc.users.create({
		email: DEMO_EMAIL,
		passwordHash: await hashPassword(DEMO_PASSWORD),
		metadata: { name: 'Demo User' },
		confirmed: true
	});
	const space = svc.spaces.ensurePersonal(user);
	const root = svc.folders.ofSpace(space.id).find((folder) => folder.is_default);
	const folders = new Map();
	for (const note of NOTES) {
		let folder = root;
		if (note.folder) {
			if (!folders.has(note.folder)) {
				folders.set(
					note.folder,
					svc.folders.create({ spaceId: space.id, name: note.folder, userId: user.id })
				);
			}
			folder = folders.get(note.folder);
		}
		svc.notes.create(
			{ folder_id: folder.id, space_id: space.id, title: note.title, content: note.content },
			user.id
		);
	}
	svc.log(`Demo account: ${DEMO_EMAIL} / ${DEMO_PASSWORD}`);
}
