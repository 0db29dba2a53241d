// Organisations, their members, invitations and teams.
import { created, fail, noContent, ok } from '../http/answer.js';

const MAX_NAME = 100;
const MANAGERS = new Set(['superadmin', 'admin']);

function readName(name, what) {
	if (typeof name !== 'string' || name.trim() === '')
		return { answer: fail(400, 'invalid_name', `${what} name is required`) };
	if (name.trim().length > MAX_NAME)
		return {
			answer: fail(400, 'invalid_name', `${what} name must be ${MAX_NAME} characters or less`)
		};
	return { value: name.trim() };
}

export function registerOrganizationRoutes(router, svc) {
	const orgs = svc.organizations;
	const user = { auth: 'user' };

	/** The organisation for a member; `manage` asks for an admin, `own` for the superadmin. */
	const orgFor = (ctx, { manage = false, own = false } = {}) => {
		const org = orgs.byId(ctx.params.orgId);
		const role = org ? orgs.role(org.id, ctx.user.id) : null;
		if (!role) return { answer: fail(404, 'not_found', 'Organization not found') };
		if (own && role !== 'superadmin')
			return { answer: fail(403, 'forbidden', 'Only the owner of the organization can do this') };
		if (manage && !MANAGERS.has(role))
			return { answer: fail(403, 'forbidden', 'Only admins of the organization can do this') };
		return { org, role };
	};
	const permissionChanged = (ctx, org, userId) =>
		svc.bus.publish(
			[userId, ...svc.spaces.memberIds(org.space_id)],
			'permission_updated',
			{ id: org.id, organization_id: org.id, space_id: org.space_id, user_id: userId },
			ctx.clientId
		);

	const route = (method, path, handler, options = user) =>
		router.add(
			method,
			path,
			async (ctx) => {
				let body = { value: {} };
				if (method === 'POST' || method === 'PATCH') body = await ctx.readJson();
				return body.answer ?? handler(ctx, body.value);
			},
			options
		);

	route('GET', '/api/organizations', (ctx) =>
		ok(orgs.forUser(ctx.user.id).map((org) => orgs.view(org, ctx.user.id)))
	);

	route('POST', '/api/organizations', (ctx, body) => {
		const name = readName(body.name, 'Organization');
		if (name.answer) return name.answer;
		return created(orgs.view(orgs.create(name.value, ctx.user.id), ctx.user.id));
	});

	route('PATCH', '/api/organizations/:orgId', (ctx, body) => {
		const found = orgFor(ctx, { manage: true });
		if (found.answer) return found.answer;
		const name = readName(body.name, 'Organization');
		if (name.answer) return name.answer;
		orgs.rename(found.org, name.value);
		return ok(orgs.view(orgs.byId(found.org.id), ctx.user.id));
	});

	route('DELETE', '/api/organizations/:orgId', (ctx) => {
		const found = orgFor(ctx, { own: true });
		if (found.answer) return found.answer;
		const members = svc.spaces.memberIds(found.org.space_id);
		orgs.remove(found.org);
		svc.bus.publish(
			members,
			'permission_updated',
			{ id: found.org.id, organization_id: found.org.id, space_id: found.org.space_id },
			ctx.clientId
		);
		return noContent();
	});

	route('GET', '/api/organizations/:orgId/members', (ctx) => {
		const found = orgFor(ctx);
		return found.answer ?? ok(orgs.members(found.org.id));
	});

	route('DELETE', '/api/organizations/:orgId/members/:userId', (ctx) => {
		const leaving = ctx.params.userId === ctx.user.id;
		const found = orgFor(ctx, { manage: !leaving });
		if (found.answer) return found.answer;
		if (ctx.params.userId === found.org.superadmin_id)
			return fail(400, 'invalid_request', 'The owner of the organization cannot be removed');
		if (!orgs.role(found.org.id, ctx.params.userId))
			return fail(404, 'not_found', 'Member not found');
		orgs.removeMember(found.org, ctx.params.userId);
		permissionChanged(ctx, found.org, ctx.params.userId);
		return noContent();
	});

	route('PATCH', '/api/organizations/:orgId/members/:userId', (ctx, body) => {
		const found = orgFor(ctx, { own: true });
		if (found.answer) return found.answer;
		if (!['admin', 'member'].includes(body.role))
			return fail(400, 'invalid_role', 'role must be "admin" or "member"');
		if (ctx.params.userId === found.org.superadmin_id)
			return fail(400, 'invalid_request', "The owner's role cannot be changed");
		if (!orgs.role(found.org.id, ctx.params.userId))
			return fail(404, 'not_found', 'Member not found');
		orgs.setRole(found.org, ctx.params.userId, body.role);
		permissionChanged(ctx, found.org, ctx.params.userId);
		return ok(orgs.members(found.org.id).find((member) => member.user_id === ctx.params.userId));
	});

	route('POST', '/api/organizations/:orgId/invites', (ctx) => {
		const found = orgFor(ctx, { manage: true });
		if (found.answer) return found.answer;
		const invite = orgs.createInvite(found.org, ctx.user.id);
		return created({ ...invite, url: `${svc.config.siteUrl}/invite/${invite.token}` });
	});

	route('GET', '/api/organizations/:orgId/invites', (ctx) => {
		const found = orgFor(ctx, { manage: true });
		return found.answer ?? ok(orgs.invites(found.org.id));
	});

	route('DELETE', '/api/organizations/:orgId/invites/:inviteId', (ctx) => {
		const found = orgFor(ctx, { manage: true });
		if (found.answer) return found.answer;
		return orgs.deleteInvite(found.org.id, ctx.params.inviteId)
			? noContent()
			: fail(404, 'not_found', 'Invite not found');
	});

	const INVALID_INVITE = () => fail(404, 'invalid_invite', 'Invalid or expired invite link');

	route(
		'GET',
		'/api/invites/:token',
		(ctx) => {
			const target = orgs.inviteTarget(ctx.params.token);
			if (!target) return INVALID_INVITE();
			return ok({
				org_name: target.org.name,
				organization_id: target.org.id,
				expires_at: target.invite.expires_at
			});
		},
		{}
	);

	route('POST', '/api/invites/:token/accept', (ctx) => {
		const target = orgs.inviteTarget(ctx.params.token);
		if (!target) return INVALID_INVITE();
		const { org } = target;
		if (!orgs.role(org.id, ctx.user.id)) {
			orgs.addMember(org, ctx.user.id, 'member');
			const managers = orgs
				.members(org.id)
				.filter((member) => MANAGERS.has(member.role))
				.map((member) => member.user_id);
			svc.bus.publish(
				managers,
				'invite_accepted',
				{ id: org.id, organization_id: org.id, member_email: ctx.user.email, org_name: org.name },
				ctx.clientId
			);
		}
		return ok(orgs.view(org, ctx.user.id));
	});

	const teamFor = (ctx, options) => {
		const found = orgFor(ctx, options);
		if (found.answer) return found;
		const team = orgs.team(found.org.id, ctx.params.teamId);
		if (!team) return { answer: fail(404, 'not_found', 'Team not found') };
		if (options?.manage && team.is_everyone)
			return { answer: fail(400, 'everyone_team', 'The Everyone team cannot be changed') };
		return { ...found, team };
	};

	route('GET', '/api/organizations/:orgId/teams', (ctx) => {
		const found = orgFor(ctx);
		return found.answer ?? ok(orgs.teams(found.org.id));
	});

	route('POST', '/api/organizations/:orgId/teams', (ctx, body) => {
		const found = orgFor(ctx, { manage: true });
		if (found.answer) return found.answer;
		const name = readName(body.name, 'Team');
		if (name.answer) return name.answer;
		const id = orgs.createTeam(found.org.id, name.value);
		return created(orgs.teams(found.org.id).find((team) => team.id === id));
	});

	route('PATCH', '/api/organizations/:orgId/teams/:teamId', (ctx, body) => {
		const found = teamFor(ctx, { manage: true });
		if (found.answer) return found.answer;
		const name = readName(body.name, 'Team');
		if (name.answer) return name.answer;
		orgs.renameTeam(found.team.id, name.value);
		return ok(orgs.teams(found.org.id).find((team) => team.id === found.team.id));
	});

	route('DELETE', '/api/organizations/:orgId/teams/:teamId', (ctx) => {
		const found = teamFor(ctx, { manage: true });
		if (found.answer) return found.answer;
		orgs.deleteTeam(found.team.id);
		return noContent();
	});

	route('GET', '/api/organizations/:orgId/teams/:teamId/members', (ctx) => {
		const found = teamFor(ctx);
		return found.answer ?? ok(orgs.teamMembers(found.team.id));
	});

	route('POST', '/api/organizations/:orgId/teams/:teamId/members', (ctx, body) => {
		const found = teamFor(ctx, { manage: true });
		if (found.answer) return found.answer;
		if (typeof body.user_id !== 'string' || !orgs.role(found.org.id, body.user_id)) {
			return fail(400, 'invalid_request', 'user_id must name a member of the organization');
		}
		orgs.addTeamMember(found.team.id, body.user_id);
		return created(
			orgs.teamMembers(found.team.id).find((member) => member.user_id === body.user_id)
		);
	});

	route('DELETE', '/api/organizations/:orgId/teams/:teamId/members/:userId', (ctx) => {
		const found = teamFor(ctx, { manage: true });
		if (found.answer) return found.answer;
		return orgs.removeTeamMember(found.team.id, ctx.params.userId)
			? noContent()
			: fail(404, 'not_found', 'Member not found');
	});
}
