/**
 * The way back into the cloud pages after a desktop sign-in: the cloud location the workspace
 * remembered, else home.
 */
export { gotoCloudWorkspace } from '$lib/features/cloud-shell/cloudLocation';
